#include <sys/ioctl.h>

#include "arena/platform/socket_queue.h"

#if defined(__linux__)
#include <linux/sockios.h>
#endif

namespace arena {

std::size_t unsentBytes(SocketHandle socket) {
#ifdef SIOCOUTQ
  int bytes = 0;
  if (::ioctl(static_cast<int>(socket), SIOCOUTQ, &bytes) != 0 || bytes < 0) return 0;
  return static_cast<std::size_t>(bytes);
#else
  (void)socket;  // the queue here is the arena's own alone
  return 0;
#endif
}

void boundSystemQueue(SocketHandle) {
  // unsentBytes counts what the system holds.
}

}  // namespace arena
