// Plays the games of a league that its store lacks, through a GameLauncher:
// as many at once as --jobs says, or as a JobsControl chooses from the
// samples of a LoadGauge (--jobs auto), until they are played, a signal
// comes, the store cannot be written, games in a row leave no results, or an
// A/B test's SPRT decides. It borrows every part it works through, so that
// its tests script the games and keep them in memory, forking nothing.
// Single-threaded.
#ifndef KELVANOR_LEAGUE_LEAGUE_RUNNER_H_
#define KELVANOR_LEAGUE_LEAGUE_RUNNER_H_

#include <csignal>
#include <cstddef>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "league/game_launcher.h"
#include "league/game_store.h"
#include "league/jobs_control.h"
#include "league/league_settings.h"
#include "league/load_gauge.h"
#include "league/progress.h"
#include "league/schedule.h"
#include "league/sprt_pairs.h"

namespace league {

// Games in a row that leave no results before the league stops: games that
// all fail, the disk full or the arena unable to run, are not worth playing
// on.
constexpr int kFailuresToStop = 3;
// auto: a game of fewer ticks tells too little of its pace.
constexpr int kLeastTicksForPace = 20;

// How this run plays its games.
struct RunnerOptions {
  int jobs = 1;  // games at once, 1 or more, unless a gauge is given
  int turn_timeout_ms = 1000;  // the arena's, for the replies' tail
  int join_timeout_ms = 10000;  // the arena's, for the games' starts
  // auto: a game under way this long has got past its players' joining.
  int joined_after_ms = 12000;
  bool pin = false;
  int cores = 1;  // with pin, the game in slot s runs on core s % cores
  bool isolate = true;
  bool keep_replays = true;
  std::string out;  // the results directory: game i plays in out/games/game-i
  // Where the bots' commands run (GameSetup::folder); empty for the
  // league's own folder. REQUIRES: `out` is absolute when it is given.
  std::string folder;
  // The bots' limits and sandbox of every game (the results directory is
  // among the folders hidden from them).
  arena::BotConfinement::Settings bots;
};

// What the runner works through. Every pointer borrows, and must remain live
// while the runner is.
struct RunnerParts {
  GameLauncher* launcher;
  GameRecords* store;
  Progress* progress;
  std::ostream* out;  // the SPRT's line after each pair
  std::ostream* err;  // why a game left nothing, and why the league stops
  // Set (to the signal's number) by the wiring's signal handler.
  const volatile std::sig_atomic_t* interrupted;
  // Given, the runner chooses its games at once from its samples.
  LoadGauge* gauge = nullptr;
};

struct RunOutcome {
  enum class End {
    PLAYED,        // every game played, or stopped by the SPRT or by failures
    WRITE_FAILED,  // the store could not be written
    INTERRUPTED,   // `signal` came
  };
  End end = End::PLAYED;
  int signal = 0;
  int failed = 0;  // games that left no results, or did not start
};

class LeagueRunner {
 public:
  // The games of `games` that the store lacks become the runner's to play.
  // `league` must remain live while the runner is.
  LeagueRunner(const LeagueSettings& league, const RunnerOptions& options, const RunnerParts& parts,
               const std::vector<Fixture>& games);
  LeagueRunner(const LeagueRunner&) = delete;
  LeagueRunner& operator=(const LeagueRunner&) = delete;

  std::size_t toPlay() const { return todo_.size(); }
  // Plays them; returns once no game is under way.
  RunOutcome run();
  // league ab: the pairs and the decision so far; null for a league.
  const SprtPairs* sprt() const { return sprt_.get(); }
  // How many games it played at once, and why, for league.json.
  nlohmann::json gamesAtOnce() const;

 private:
  struct Running {
    GameSetup setup;
    int slot = 0;
    int at_start = 0;  // games under way when it started, itself among them
    int samples = 0;   // auto: of the machine since it started
    bool proven = false;  // auto: seen to play, or past its players' joining
  };

  int jobs() const { return control_ ? control_->jobs() : options_.jobs; }
  GamesAtOnce atOnce(int under_way) const;
  void startGames();
  void sampleLoad();
  GameSetup setupOf(const Fixture& fixture, int slot) const;
  // Tells of slow replies and feeds the control; `samples` of the machine
  // passed while the game was under way, begun beside `at_start` games.
  void noticeReplies(const GameRecord& record, int samples, int at_start);
  void gameEnded(const GameEnd& end);
  // `under_way`: the games under way as it ended, itself among them.
  void keep(const GameRecord& record, int under_way);
  // Says why a game left nothing, and what `notes` tell of its bots.
  void leftNoResults(const std::string& error, const std::vector<std::string>& notes);
  void tell(const std::vector<std::string>& notes);
  void countForSprt(const GameRecord& record);
  // Starts no more games and asks those under way to end.
  void stop();
  bool interrupted() const { return *parts_.interrupted != 0; }

  const LeagueSettings& league_;
  const RunnerOptions options_;
  const RunnerParts parts_;
  std::vector<Fixture> todo_;
  std::size_t next_ = 0;  // in todo_, the next game to start
  std::set<int> free_slots_;  // below next_slot_
  int next_slot_ = 0;
  std::map<int, Running> running_;  // by the launcher's id
  std::unique_ptr<JobsControl> control_;  // with a gauge
  int most_at_once_ = 0;
  int proven_ = 0;  // auto: the most at_start of a game that got past joining
  std::map<std::string, double> noticed_reply_ms_;  // by bot: the slowest reply told of
  std::unique_ptr<SprtPairs> sprt_;
  std::size_t done_ = 0;
  int failed_ = 0;
  int failed_in_a_row_ = 0;
  bool stopped_ = false;
  bool write_failed_ = false;
};

}  // namespace league

#endif  // KELVANOR_LEAGUE_LEAGUE_RUNNER_H_
