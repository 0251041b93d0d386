// The player's whole run: connect, introduce, wait for the start, play every
// turn until the server no longer answers with a readable state.
#ifndef KELVANOR_DRIVER_PLAYER_H_
#define KELVANOR_DRIVER_PLAYER_H_

namespace kelvanor {

// The host the server runs on: the local machine, through loopback.
constexpr const char* kServerHost = "localhost";
// The pause at the end of every turn, in milliseconds.
constexpr int kTurnPauseMilliseconds = 100;

// Plays one game against the server on `host` and returns the exit status,
// which is 0 on every path. Owns the connection and the cloud list for the
// whole run and releases both before it returns.
int playGame(const char* host);

}  // namespace kelvanor

#endif  // KELVANOR_DRIVER_PLAYER_H_
