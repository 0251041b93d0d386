// What the arena tells of a game as it goes and once it is over: the line
// of progress on the terminal, the results gathered from the game, its
// bots and the arena's own costs, summary.json and the table. It owns no
// part of the game; it reads them.
//
// Single-threaded.
#ifndef KELVANOR_ARENA_SERVER_RUN_REPORT_H_
#define KELVANOR_ARENA_SERVER_RUN_REPORT_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "arena/bots/bot_roster.h"
#include "arena/game/game_session.h"
#include "arena/server/results.h"

namespace arena {

class RunReport {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // What the results name besides the game itself.
  struct Run {
    std::uint64_t seed = 0;
    std::string run_dir;
    std::string replay;                              // empty when none is kept
    int first_tick = 0;                              // of the play: the tick started from
    Time started_at;                                 // the game's start, with the seeding
    Time playing_since;                              // when START went out
    const std::vector<std::string>* bots = nullptr;  // the --bot commands
    double bot_join_ms = -1;                         // the slowest bot's from its start; -1: none
  };

  // `out` must remain live while the report is. On a terminal the progress
  // is one line redrawn at every tick; elsewhere a line every 50 ticks.
  RunReport(std::ostream& out, bool terminal);

  RunReport(const RunReport&) = delete;
  RunReport& operator=(const RunReport&) = delete;

  void progress(const Referee& referee);
  // The game is over: the terminal's line of progress is left as it is.
  void gameOver();
  // The results at `now`, the players by rank. `roster` may be null when
  // no bot plays.
  static Results gather(const Run& run, const std::string& reason, const GameSession& session,
                        const BotRoster* roster, Time now);
  // Writes `results` to summary.json in its folder; false, with the error
  // on `err`, when it cannot.
  static bool writeSummary(const Results& results, std::ostream& err);
  void print(const Results& results);

 private:
  std::ostream& out_;
  bool terminal_;
};

// The last `count` lines of the file at `path` (a bot's log), within its
// last 4 KiB, each made printable; none when it cannot be read.
std::vector<std::string> lastLines(const std::string& path, std::size_t count);

}  // namespace arena

#endif  // KELVANOR_ARENA_SERVER_RUN_REPORT_H_
