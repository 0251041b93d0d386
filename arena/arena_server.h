// The arena: accepts players over TCP, runs one game of the world's rules on
// a realtime or lockstep clock, and writes the replay, the logs and the results.
//
// Everything runs on the one thread that calls run(), driven by an Asio
// io_context; players are shared with the handlers of their pending reads and
// writes, which check a player's phase before they act.
#ifndef KELVANOR_ARENA_ARENA_SERVER_H_
#define KELVANOR_ARENA_ARENA_SERVER_H_

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "arena/options.h"

namespace arena {

class ArenaServer {
 public:
  // `out` receives the seed, the progress and the results.
  ArenaServer(const Options& options, std::ostream& out);
  ~ArenaServer();

  ArenaServer(const ArenaServer&) = delete;
  ArenaServer& operator=(const ArenaServer&) = delete;

  // Binds the listening socket; false with `error` set when it cannot.
  bool listen(std::string* error);
  // The port listened on (useful after asking for port 0).
  std::uint16_t port() const;
  // Plays the game to its end; returns the exit status.
  int run();
  // Where the replay was written (valid once run() has started the game).
  std::string replayPath() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_ARENA_SERVER_H_
