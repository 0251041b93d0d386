// A network of the process's own: a new network namespace in which only the
// loopback device is up, so that what the process serves or dials on
// 127.0.0.1 meets no other program of the machine. The arena plays in one
// (arena/server/arena.cpp), and the tests of port 1986 run in one
// (testing/own_network.cpp). It needs root (CAP_SYS_ADMIN) or, for anyone
// else, user namespaces: the process then owns a user namespace of its own in
// which it keeps its own user and group ids and no privilege beyond them.
//
// Neutral: no system header. Linux has one (own_network_linux.cpp); other
// systems none (own_network_none.cpp).
#ifndef KELVANOR_ARENA_PLATFORM_OWN_NETWORK_H_
#define KELVANOR_ARENA_PLATFORM_OWN_NETWORK_H_

#include <string>

namespace arena {

enum class OwnNetwork {
  ENTERED,  // the process is in a network of its own
  REFUSED,  // the system allows none here; the process is as it was
  FAILED,   // a failure of the moment; the process may be in a network it cannot use
};

// Moves the calling process into a network of its own. Anything but ENTERED
// sets `why`. REQUIRES: the process has one thread (a user namespace is
// refused to a process of more).
OwnNetwork enterOwnNetwork(std::string* why);

}  // namespace arena

#endif  // KELVANOR_ARENA_PLATFORM_OWN_NETWORK_H_
