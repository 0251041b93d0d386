// Plays one game of a league in a process of its own: with a network of its
// own where the system allows it (so that every game's arena listens on
// 127.0.0.1:1986 and its bots, which may know no other port, find it), the
// arena's server running its bots, and the arena's results read back into
// a game record; ForkedGameLauncher is the launcher of game_launcher.h over
// them. POSIX; the league forks no thread, so that a game's process may start
// from a copy of it.
#ifndef KELVANOR_LEAGUE_GAME_RUNNER_H_
#define KELVANOR_LEAGUE_GAME_RUNNER_H_

#include <csignal>
#include <string>
#include <vector>

#include "league/child_wait.h"
#include "league/game_launcher.h"
#include "league/game_store.h"
#include "league/league_settings.h"

namespace league {

// Whether this process may give a game a network of its own; false with
// `why` set when it may not.
bool networksOfTheirOwn(std::string* why);

// Starts the game in a child process; returns its process id, -1 on failure.
// The game ends, its bots with it, when this process dies, however it dies:
// the child asks for SIGTERM on its parent's death, on which the arena ends
// its bots and its game. The child holds a copy of every descriptor this
// process has open that is not close-on-exec (the results directory's lock
// among them) until it ends.
int startGame(const GameSetup& setup, const std::vector<Bot>& bots);

// The record of a game whose process ended with `status` (from waitpid);
// false with `error` set when the game left no results.
bool readGame(const GameSetup& setup, const std::vector<Bot>& bots, int status, GameRecord* record,
              std::string* error);

// The games of a league, each in a process of its own (startGame), waited
// for with a ChildWaiter (child_wait.h). Its signals are the wiring's: the
// first wait after `*interrupted` is set is cut short, even when the signal
// came just before it began; the waits after it wait for the games to end.
class ForkedGameLauncher : public GameLauncher {
 public:
  // `bots` and `interrupted` must remain live while the launcher is.
  ForkedGameLauncher(const std::vector<Bot>& bots, const volatile std::sig_atomic_t* interrupted)
      : bots_(bots), games_(interrupted) {}

  int start(const GameSetup& setup, std::string* error) override;
  WaitOutcome wait(GameEnd* end, int timeout_ms) override;
  bool results(const GameSetup& setup, const GameEnd& end, GameRecord* record,
               std::string* error) override;
  // SIGTERM to each game's process, on which its arena ends its game and
  // its bots.
  void stopAll() override;
  // Its replay is there: the arena opens it once every player has joined.
  bool playing(const GameSetup& setup) const override;

 private:
  const std::vector<Bot>& bots_;
  ChildWaiter games_;  // the process ids of the games under way
};

}  // namespace league

#endif  // KELVANOR_LEAGUE_GAME_RUNNER_H_
