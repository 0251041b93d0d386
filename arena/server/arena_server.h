// The arena: accepts players over TCP, runs one game of the world's rules on
// a realtime or lockstep clock, and writes the replay, the logs and the
// results. It is made of parts with one job each: the links to the players
// (player_link.h), the lobby (lobby.h), the clock (game_clock.h), the
// referee (referee.h) and the results (results.h); this class wires them to
// the sockets, the timers, the bots' processes and the signals.
//
// Everything runs on the one thread that calls run(), driven by an Asio
// io_context. SIGINT, SIGTERM and SIGHUP end a running game as
// "interrupted", with its results written, while run() runs.
#ifndef KELVANOR_ARENA_SERVER_ARENA_SERVER_H_
#define KELVANOR_ARENA_SERVER_ARENA_SERVER_H_

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "arena/server/options.h"

namespace arena {

class ArenaServer {
 public:
  // `out` receives the seed, the progress and the results; `err` the
  // errors. Both must remain live while the server is.
  ArenaServer(const Options& options, std::ostream& out, std::ostream& err);
  ArenaServer(const Options& options, std::ostream& out);  // errors to std::cerr
  ~ArenaServer();

  ArenaServer(const ArenaServer&) = delete;
  ArenaServer& operator=(const ArenaServer&) = delete;

  // Binds the listening socket; false with `error` set when it cannot.
  bool listen(std::string* error);
  // With --live, binds the live view's port on 127.0.0.1; false with
  // `error` set when it cannot. True without --live.
  bool listenLive(std::string* error);
  // The port listened on (useful after asking for port 0).
  std::uint16_t port() const;
  // The live view's port, once listenLive() has bound it; 0 without one.
  std::uint16_t livePort() const;
  // Plays the game to its end; returns the exit status: 0 after a game, 1
  // when none could be played, 2 for no players, 128 + the signal's number
  // when a signal ended it.
  int run();
  // Where the replay was written (valid once run() has started the game).
  std::string replayPath() const;
  // Connections open now, named or not; may be read from any thread.
  int openConnections() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_SERVER_ARENA_SERVER_H_
