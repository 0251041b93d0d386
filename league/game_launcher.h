// The seam between the league's runner and the processes that play its
// games: a GameLauncher starts a game, waits for one to end and reads what it
// left. The real one forks a process for each game (game_runner.h); the
// runner's tests script one that forks nothing. Single-threaded.
#ifndef KELVANOR_LEAGUE_GAME_LAUNCHER_H_
#define KELVANOR_LEAGUE_GAME_LAUNCHER_H_

#include <string>
#include <vector>

#include "arena/server/options.h"
#include "league/game_store.h"
#include "league/schedule.h"

namespace league {

struct GameSetup {
  Fixture fixture;
  std::string dir;      // the game's folder: the arena's output and its runs
  // Where its bots' commands run; empty: the league's own folder. With a
  // folder, `dir` and the folders of `bots` are absolute.
  std::string folder;
  bool isolate = true;  // in a network of its own
  arena::ClockMode clock = arena::ClockMode::LOCKSTEP;
  int ticks = 300;
  bool keep_replay = true;
  std::vector<int> cpus;  // the cores it and its bots may run on; empty for any
  arena::BotConfinement::Settings bots;  // what its bots may use, and their sandbox
};

// A game that ended: the id its start gave it, and how it ended in the
// launcher's own terms (for results()).
struct GameEnd {
  int game = -1;
  int status = 0;
  double cpu_ms = 0;  // the CPU the game's processes used, where the launcher knows it
};

enum class WaitOutcome {
  ENDED,      // a game ended: `end` says which
  CUT_SHORT,  // a signal came before any game ended
  FAILED,     // there is no game to wait for
  TIMED_OUT,  // no game ended within the time given
};

class GameLauncher {
 public:
  GameLauncher() = default;
  virtual ~GameLauncher() = default;
  GameLauncher(const GameLauncher&) = delete;
  GameLauncher& operator=(const GameLauncher&) = delete;

  // Starts the game of `setup` in its folder, emptied first; its id (0 or
  // more), or -1 with `error` set when it could not start.
  virtual int start(const GameSetup& setup, std::string* error) = 0;
  // Waits until a game under way ends, or `timeout_ms` have passed when it
  // is 0 or more.
  virtual WaitOutcome wait(GameEnd* end, int timeout_ms) = 0;
  // The record of the game of `setup` that ended as `end` says; false with
  // `error` set when it left no results. Either way record->notes may tell
  // of its bots (one that ended before it joined).
  virtual bool results(const GameSetup& setup, const GameEnd& end, GameRecord* record,
                       std::string* error) = 0;
  // Asks every game under way to end, its bots with it; each is still
  // waited for.
  virtual void stopAll() = 0;
  // Whether the game of `setup`, under way, is seen to play: its players
  // have joined. False where the launcher cannot tell.
  virtual bool playing(const GameSetup& setup) const {
    (void)setup;
    return false;
  }
};

}  // namespace league

#endif  // KELVANOR_LEAGUE_GAME_LAUNCHER_H_
