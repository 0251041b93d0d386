// What the system still holds of what the arena wrote to a connection. One
// file per platform implements it.
#ifndef KELVANOR_ARENA_PLATFORM_SOCKET_QUEUE_H_
#define KELVANOR_ARENA_PLATFORM_SOCKET_QUEUE_H_

#include <cstddef>
#include <cstdint>

namespace arena {

// A socket as the platform knows it: a descriptor on POSIX, a SOCKET on
// Windows; either fits.
using SocketHandle = std::intptr_t;

// Bytes written to the connected socket that the system has not yet seen
// taken by the other end (unsent, or sent and unacknowledged); 0 when the
// platform cannot tell.
std::size_t unsentBytes(SocketHandle socket);

// Where unsentBytes cannot tell, bounds what the system takes in for the
// socket instead, so that the backlog rule still means what it says.
void boundSystemQueue(SocketHandle socket);

}  // namespace arena

#endif  // KELVANOR_ARENA_PLATFORM_SOCKET_QUEUE_H_
