// How many games a lockstep league plays at once when it is left to choose
// (--jobs auto): more while the machine has idle CPU and the players' turns
// stay well inside the turn time-out, fewer when either is no longer so,
// never more than a bound from free memory and the limits on processes and
// open files. A lockstep game mostly waits for its players' pauses, so the
// right number depends on the bots, the rules and the machine, and is found
// by trying. Pure: the samples of the machine come from a LoadGauge
// (load_gauge.h) through the runner, and the time from their rhythm.
// Single-threaded.
#ifndef KELVANOR_LEAGUE_JOBS_CONTROL_H_
#define KELVANOR_LEAGUE_JOBS_CONTROL_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "league/pace_watch.h"

namespace league {

// What the machine has to spare at a sample, as a LoadGauge reads it; -1
// where it does not know.
struct MachineLoad {
  double cpu_busy = -1;           // share of all cores busy since the last sample, 0 to 1
  double memory_free_mib = -1;    // memory that may still be taken
  double memory_total_mib = -1;
  double processes_free = -1;     // processes (threads) the system may still start
  double descriptors_free = -1;   // files the system may still open
};

// Under this share of the cores busy the machine has CPU to spare and the
// league plays more games at once; over kCpuHigh it has none and the league
// plays fewer. A lockstep game whose players wait for the CPU a little
// longer still plays the same game: the replies' tail, not the CPU, says
// when they wait too long.
// A game costs less CPU the more games run beside it (a bot that waits for
// the CPU finds its whole state there and reads it without sleeping), so
// the target sits close to the top, and past it the league plays more only
// while more games at once still play more ticks a second (kRateGain).
constexpr double kCpuTarget = 0.99;
constexpr double kCpuHigh = 0.995;
// The slowest reply of the games that just ended, as a share of the turn
// time-out: under kReplyRaise the league may play more at once, over
// kReplyLower it plays fewer.
constexpr double kReplyRaise = 0.30;
constexpr double kReplyLower = 0.50;
// The same for the slowest start of the games that just ended (its bots
// started and joined) against the join time-out: a game whose bots start
// later and later under load would at last see them miss it.
constexpr double kStartRaise = 0.40;
constexpr double kStartLower = 0.50;
// What a game takes until the machine shows it: memory, files open (the
// arena's and its bots' sockets, pipes and logs). Memory is then measured.
constexpr double kFirstMibPerGame = 64;
constexpr double kLeastMibPerGame = 8;
constexpr double kDescriptorsPerPlayer = 16;
// The most games at once, as --jobs allows.
constexpr int kMostJobs = 4096;
// A game's pace (ms a tick) against the quickest seen: over kPaceRaise the
// league plays no more at once, over kPaceLower fewer, unless more games at
// once still play more ticks a second in all (PaceWatch, kRateGain); over
// kPaceMost fewer, whatever they play. Games slow down when the machine has
// taken more than it plays, whatever it runs short of; a lockstep game that
// waits longer for its players still plays the same game, so what a slower
// pace costs is the games an hour, and that is what the league measures.
constexpr double kPaceRaise = 1.3;
constexpr double kPaceLower = 1.6;
constexpr double kPaceMost = 2.0;
// Games at once that need no game seen to start well beside them, a core.
constexpr int kUnprovenPerCore = 4;

class JobsControl {
 public:
  // `cores` of the machine, `players` in a game (each a shell and its bot
  // beside the game's own process), `turn_timeout_ms` and `join_timeout_ms`
  // of the arena.
  JobsControl(int cores, int players, int turn_timeout_ms, int join_timeout_ms = 10000);

  // Games to play at once now, 1 or more, never above bound().
  int jobs() const { return jobs_; }
  int bound() const { return bound_; }
  int most() const { return most_; }
  // Why jobs() is what it is, in a few words ("raising: CPU 40 % busy").
  const std::string& why() const { return why_; }

  // A game ended whose slowest reply of a player took `reply_ms`, having
  // played at `pace_ms` a tick (-1: unknown), started when `at_start` games
  // were under way (0: unknown), its players joined `start_ms` after it was
  // launched (-1: unknown), between `bots` (a name for the set, whose own
  // games its pace is judged against).
  void gameEnded(double reply_ms, double pace_ms = -1, int at_start = 0, double start_ms = -1,
                 const std::string& bots = "");
  // A game left no results, or could not start: the machine, or the arena
  // on it, has taken more games than it plays.
  void gameFailed() { failed_ = true; }
  // A sample of the machine with `running` games under way and `waiting`
  // games not yet started: sets jobs() and why(). `proven` is the most games
  // under way when a game started that has since got past its players'
  // joining; jobs() goes no further than twice that.
  void update(const MachineLoad& load, int running, std::size_t waiting, int proven = kMostJobs);

  // What it chose and why, for league.json.
  nlohmann::json toJson() const;

 private:
  int boundOf(const MachineLoad& load, int running);
  void raise(int running, double busy);
  // Games slowed down (`slower` says how), started beside `at_start` others
  // (0: unknown): the league plays no more than that from now on, and fewer
  // when `lower`.
  void slowed(const std::string& slower, int at_start, bool lower, bool draining);
  // Games begun at `at_start` played fewer ticks a second than games begun
  // at `fewer_at` did: back to that, and no further than `at_start` from
  // now on.
  void playsFewer(int at_start, int fewer_at, bool draining);
  // By `factor`, 1 to wait for the games of the last time to end.
  void lower(double factor, const std::string& why);

  const int cores_;
  double processes_per_game_;  // at least a shell and a bot a player and the game's own
  const double players_;
  const double turn_timeout_ms_;
  const double join_timeout_ms_;
  int jobs_;
  int bound_ = kMostJobs;
  int most_;
  std::string why_ = "starting: one game a core";
  std::string bound_why_ = "--jobs allows no more";
  double reply_tail_ms_ = 0;      // the slowest reply of the games ended since the last sample
  double slowest_reply_ms_ = 0;   // of every game ended
  double start_tail_ms_ = -1;     // the slowest start of the games ended since the last sample
  int start_at_ = 0;              // the games under way when that game began (0: unknown)
  double slowest_start_ms_ = 0;   // of every game ended
  bool replies_seen_ = false;
  double first_free_mib_ = -1;    // at the first sample
  double first_processes_free_ = -1;
  bool failed_ = false;           // a game failed since the last sample
  PaceWatch pace_;                // of the games ended
  int ceiling_ = kMostJobs;        // games at once at which games slowed down
  int since_raise_ = 2;           // samples since it last raised
  double mib_per_game_ = kFirstMibPerGame;
  int samples_ = 0;
  int raised_ = 0, lowered_ = 0;  // times
};

}  // namespace league

#endif  // KELVANOR_LEAGUE_JOBS_CONTROL_H_
