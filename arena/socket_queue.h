// What the system still holds of what the arena wrote to a connection. One
// file per platform implements it.
#ifndef KELVANOR_ARENA_SOCKET_QUEUE_H_
#define KELVANOR_ARENA_SOCKET_QUEUE_H_

#include <cstddef>

namespace arena {

// Bytes written to the connected socket `fd` that the system has not yet
// seen taken by the other end (unsent, or sent and unacknowledged); 0 when
// the platform cannot tell.
std::size_t unsentBytes(int fd);

}  // namespace arena

#endif  // KELVANOR_ARENA_SOCKET_QUEUE_H_
