// The network a game of the arena's command line is played in: one of its
// own when every player is a bot the arena starts and the system allows it,
// the machine's otherwise or when asked (NetworkMode, options.h). A league's
// games have networks of their own already and do not come here.
//
// Single-threaded: the network is entered before the server is made.
#ifndef KELVANOR_ARENA_SERVER_PLAY_NETWORK_H_
#define KELVANOR_ARENA_SERVER_PLAY_NETWORK_H_

#include <iosfwd>
#include <string>

#include "arena/platform/own_network.h"
#include "arena/server/options.h"

namespace arena {

// How a network of its own is entered: enterOwnNetwork, or a test's own.
using NetworkEntry = OwnNetwork (*)(std::string* why);

// Enters the network `options` ask for, by `enter` where it is the
// arena's own, and tells which on `out` in one line; nothing for options
// of no player, which make no game. False, with `error`
// set, when the game cannot be played there: --network own where the
// system allows none, or a network entered that cannot be used.
// REQUIRES: the process has one thread.
bool enterPlayNetwork(const Options& options, std::ostream& out, std::string* error,
                      NetworkEntry enter = enterOwnNetwork);

}  // namespace arena

#endif  // KELVANOR_ARENA_SERVER_PLAY_NETWORK_H_
