// What the arena asks of the system beside its sockets: which process is at
// the other end of a connection, keeping a socket from the programs it
// starts, its own processor time, whether its output is a terminal, and the
// signals that interrupt a game. One implementation file per platform.
#ifndef KELVANOR_ARENA_PLATFORM_SYSTEM_H_
#define KELVANOR_ARENA_PLATFORM_SYSTEM_H_

#include <vector>

#include "arena/platform/socket_queue.h"

namespace arena {

// The process at the other end of a connected local socket (TCP over
// loopback, or a Unix socket on POSIX), then its process group (POSIX) and
// its ancestors from its parent up, not the first process; empty when the
// process is not found or may not be inspected. For telling which program
// started by the arena, if any, connected. It searches the system's tables
// of connections and processes, the processes of `likely` first; see the
// implementation for the cost.
std::vector<int> peerLineage(SocketHandle socket, const std::vector<int>& likely = {});

// Marks `fd` close-on-exec, so that no player program started later inherits
// it. For descriptors the arena creates without that flag (its sockets).
void keepFromChildren(SocketHandle socket);

// Processor time the arena itself has used so far, in milliseconds.
struct CpuTimes {
  double user_ms;
  double system_ms;
};
CpuTimes arenaCpuTimes();

// Whether the arena's standard output is a terminal, for a status line
// that rewrites itself.
bool outputIsTerminal();

// The signals that end a running game as interrupted.
std::vector<int> interruptSignals();

}  // namespace arena

#endif  // KELVANOR_ARENA_PLATFORM_SYSTEM_H_
