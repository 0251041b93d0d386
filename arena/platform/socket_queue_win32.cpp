#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <winsock2.h>

#include "arena/platform/socket_queue.h"

namespace arena {

namespace {

// What the system may hold of a player's connection beyond the arena's own
// queue; well inside the backlog rule's limit.
constexpr int kSystemQueueBytes = 64 * 1024;

}  // namespace

std::size_t unsentBytes(SocketHandle) {
  // Windows does not tell; boundSystemQueue keeps what it holds small.
  return 0;
}

void boundSystemQueue(SocketHandle socket) {
  const int bytes = kSystemQueueBytes;
  ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_SNDBUF,
               reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

}  // namespace arena
