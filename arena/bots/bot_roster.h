// The bots of one game: the processes the arena starts for its --bot
// flags, their output on its way to each bot's log and to the replay's
// lines (stamped with the tick an injected source tells), the deadline each
// has to join, and their end. The roster owns the processes and the pipes;
// which bot to start, and when, is for the lobby.
//
// Single-threaded: every call and handler runs on the thread of the
// io_context.
#ifndef KELVANOR_ARENA_BOTS_BOT_ROSTER_H_
#define KELVANOR_ARENA_BOTS_BOT_ROSTER_H_

#include <asio.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "arena/bots/bot_confinement.h"
#include "arena/bots/bot_lines.h"
#include "arena/bots/bot_process.h"
#include "arena/common/run_folder.h"

namespace arena {

class BotRoster {
 public:
  using TickSource = std::function<int()>;
  using Log = std::function<void(const std::string&)>;

  // What the roster needs of the arena's command line.
  struct Settings {
    std::vector<std::string> commands;  // shell commands, one bot each
    int join_timeout_ms = 10000;        // a bot's time to join once started
    std::uint64_t max_output_bytes = 0;  // of a bot's output kept in its log
    // Of a bot's output kept as lines, in one tick and in a game.
    std::size_t line_tick_bytes = 0;
    std::uint64_t line_game_bytes = 0;
    // What each bot may use, and the sandbox they run in.
    BotConfinement::Settings confinement;
    // Entries "NAME=value" of every bot's environment (the game's clock,
    // bot_environment.h), over the arena's own.
    std::vector<std::string> environment;
  };

  // The bots of `settings`, with their logs in `folder`. `tick` tells the
  // tick that output arrives at, `log` takes the lines for arena.log, `err`
  // the errors; they, `io` and `err` must remain live while the roster is.
  BotRoster(asio::io_context& io, Settings settings, RunFolder folder, TickSource tick,
            Log log, std::ostream& err);
  ~BotRoster();

  BotRoster(const BotRoster&) = delete;
  BotRoster& operator=(const BotRoster&) = delete;

  // Finds the limits and the sandbox of the settings before any bot starts;
  // what the system lacks of them goes to `err` and the log, once. False,
  // with why on `err`, when something asked for with "on" is missing.
  bool prepare();
  // Starts bot `bot` (its place among the --bot flags), which has the join
  // time-out from now to join. Returns its process id, -1 when it could not
  // be started.
  int start(int bot);
  // Why awaited bot `bot` gives up its place at `now`: it ended, or it has
  // not joined within the join time-out and is ended now. Empty while it
  // may still join.
  std::string checkJoin(int bot, std::chrono::steady_clock::time_point now);
  // Ends the bots that hit a limit which does not end a program by itself
  // (BotProcess::enforceLimits); called now and then during the game.
  void enforceLimits();
  // True once every bot started has ended.
  bool allEnded();
  // Ends every bot, every group asked first, so that the bots share one
  // grace; then what their pipes still hold goes to the logs and the logs
  // are closed.
  void endAll();

  // REQUIRES: `bot` was started.
  int pid(int bot) const { return processes_[bot]->pid(); }
  // REQUIRES: `bot` was started. Its processes now (BotProcess::processes).
  std::vector<int> processesOf(int bot) const { return processes_[bot]->processes(); }
  // REQUIRES: `bot` was started.
  std::string outcome(int bot) const { return processes_[bot]->outcome(); }
  // REQUIRES: `bot` was started. The limit or signal that stopped it, in
  // words; empty when it ended by itself or was ended by the arena.
  std::string verdict(int bot) const { return processes_[bot]->verdict(); }
  // Its output as lines for the replay; null when it has no pipe.
  const BotLines* linesOf(int bot) const;
  BotLines* linesOf(int bot) { return const_cast<BotLines*>(std::as_const(*this).linesOf(bot)); }
  std::string logPath(int bot) const;

 private:
  struct Pipe;

  void read(int bot);

  asio::io_context& io_;
  const Settings settings_;
  RunFolder folder_;
  TickSource tick_;
  Log log_;
  std::ostream& err_;
  BotConfinement confinement_;  // outlives the processes started from it
  std::vector<std::unique_ptr<BotProcess>> processes_;            // by place among the --bot flags
  std::vector<std::unique_ptr<Pipe>> pipes_;                      // likewise, where there is a pipe
  std::vector<std::chrono::steady_clock::time_point> deadlines_;  // to join, likewise
};

}  // namespace arena

#endif  // KELVANOR_ARENA_BOTS_BOT_ROSTER_H_
