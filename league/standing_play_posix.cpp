// league play DIR --games N [--jobs N]: plays games between the standing
// league's current bots, each group drawn uniformly and each seed played
// once in every rotation of its group's join order, through the batch
// league's runner; each game is taken into DIR/league.db in one transaction
// as it ends. POSIX.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "league/child_wait.h"
#include "league/commands.h"
#include "league/game_runner.h"
#include "league/league_runner.h"
#include "league/progress.h"
#include "league/results_dir.h"
#include "league/standing_commands.h"
#include "league/standing_store.h"

namespace league {

namespace {

// 0 while no stop was asked for, else the signal's number. A volatile sig_atomic_t is what a
// handler may write; the launcher and the runner are given its address.
volatile std::sig_atomic_t stop_signal = 0;

void onStop(int signal) { stop_signal = signal; }

// The runner's store: games kept go into the database, one transaction each.
class StandingRecords : public GameRecords {
 public:
  // The store is borrowed and must outlive this object.
  explicit StandingRecords(StandingStore* store) : store_(store) {}
  const std::vector<GameRecord>& games() const override { return kept_; }
  // Each run draws its own fixtures, so none of them counts as played before.
  bool has(int) const override { return false; }
  bool append(const GameRecord& record) override {
    bool added = false;
    std::string error;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    if (!store_->addGame(record, now, &added, &error)) {
      fail(error);
      return false;
    }
    // Kept only after the database took the record, so games() shows this run's stored games and
    // none whose storing failed.
    kept_.push_back(record);
    return true;
  }

 private:
  StandingStore* store_;
  std::vector<GameRecord> kept_;
};

// `games` games (rounded up to whole rotations) numbered from `first`.
std::vector<Fixture> uniformGames(int bots, int players, int games, int first,
                                  std::uint64_t seed) {
  // Mixing `first` into the seed gives a run that starts at another number other draws, while the
  // same arguments repeat the same ones. The 1 added keeps the factor from being 0 in an empty
  // league.
  std::mt19937_64 draw(seed ^ (0x9e3779b97f4a7c15ULL * static_cast<std::uint64_t>(first + 1)));
  std::vector<int> all(static_cast<std::size_t>(bots));
  for (int i = 0; i < bots; ++i) all[static_cast<std::size_t>(i)] = i;
  std::vector<Fixture> fixtures;
  while (static_cast<int>(fixtures.size()) < games) {
    std::shuffle(all.begin(), all.end(), draw);
    // Needs `players` from 1 to `bots`: more would read past the end of `all`. playStanding checks
    // the upper bound before it calls.
    std::vector<int> group(all.begin(), all.begin() + players);
    const std::uint64_t game_seed = draw();
    // A group is never cut short: 10 games asked for with 4 players make 3 groups and 12 fixtures,
    // numbered 0 to 11 when `first` is 0. The group {2, 0, 1} plays its seed as {2, 0, 1}, {0, 1,
    // 2} and {1, 2, 0}, so each bot has each place once.
    for (int turn = 0; turn < players; ++turn) {
      fixtures.push_back({first + static_cast<int>(fixtures.size()), game_seed, group});
      std::rotate(group.begin(), group.begin() + 1, group.end());
    }
  }
  return fixtures;
}

int refuse(const std::string& message) {
  std::cerr << "league: " << message << kSeeHelp << std::endl;
  return 2;
}

}  // namespace

int playStanding(int argc, char** argv) {
  int games = 0, jobs = 0;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    long long value = 0;
    // An unknown flag gets the jobs range too, but the test below turns it down by name before the
    // range is used. `error` is then empty and the usage is shown.
    const WholeRange& range = flag == "--games" ? kGamesRange : kJobsRange;
    std::string error;
    if ((flag != "--games" && flag != "--jobs") || !wholeFromFlag(range, argv[i + 1], &value, &error)) {
      return refuse(error.empty() ? "league play takes DIR --games N [--jobs N]" : error);
    }
    (flag == "--games" ? games : jobs) = static_cast<int>(value);
  }
  // Whole pairs after DIR make argc odd: 5 with --games alone, 7 with --jobs as well. An even
  // count is a flag without its value, which the loop passes over.
  if (argc % 2 == 0 || games == 0) return refuse("league play takes DIR --games N [--jobs N]");
  const std::string dir = argv[2];
  StandingStore store;
  std::string error;
  nlohmann::json settings;
  std::vector<BotVersion> versions;
  if (!std::filesystem::exists(dir + "/league.db") ||
      !store.open(dir + "/league.db", StandingStore::Access::WRITE, &error) ||
      !store.league(&settings, &error) || !store.bots().versions(&versions, &error)) {
    fail(error.empty() ? dir + " holds no standing league (league new makes one)" : error);
    return 1;
  }
  std::vector<std::string> args = {"league", "play"};
  for (const auto& flag : settings.value("flags", nlohmann::json::array())) {
    args.push_back(flag.is_string() ? flag.get<std::string>() : "");
  }
  // argv_of points into the strings of `args`, so `args` must be complete by now: another
  // push_back could move them.
  std::vector<char*> argv_of;
  for (std::string& arg : args) argv_of.push_back(arg.data());
  Flags flags;
  if (!parseFlags(static_cast<int>(argv_of.size()), argv_of.data(), &flags, &error)) {
    fail("the league's settings: " + error);
    return 1;
  }
  LeagueSettings league = flags.league;
  // The folder comes from the bots, not from the settings: the first current bot sets it and every
  // later one must match.
  league.folder.clear();
  for (const BotVersion& version : versions) {
    if (version.retired != 0) continue;
    if (!league.bots.empty() && version.folder != league.folder) {
      fail("the current bots were added from different folders; league play runs them in one");
      return 1;
    }
    league.bots.push_back({version.name, version.command});
    league.folder = version.folder;
  }
  if (static_cast<int>(league.bots.size()) < league.players_per_game) {
    fail("a game needs " + std::to_string(league.players_per_game) + " current bots; " + dir +
         " has " + std::to_string(league.bots.size()));
    return 1;
  }
  // The new games are numbered from the count already held. The cap of 2^30 leaves the upper half
  // of int's range for this run's own numbers.
  const std::int64_t held = store.gameCount(&error);
  const std::vector<Fixture> fixtures =
      uniformGames(static_cast<int>(league.bots.size()), league.players_per_game, games,
                   static_cast<int>(std::min<std::int64_t>(held, 1 << 30)), league.seed);
  // The count after rounding up to whole rotations, not the number asked for.
  league.games = static_cast<int>(fixtures.size());

  RunnerOptions options;
  options.cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  options.jobs = jobs != 0 ? jobs : options.cores;
  options.turn_timeout_ms = arena::Options().turn_timeout_ms;
  options.join_timeout_ms = arena::Options().join_timeout_ms;
  options.joined_after_ms = options.join_timeout_ms + 2000;
  options.keep_replays = flags.run.keep_replays;
  options.out = std::filesystem::absolute(dir + "/games").lexically_normal().string();
  options.folder = league.folder;
  options.bots = flags.run.bots;
  // Declared at this level so that it lives until the function returns, through the whole run.
  ResultsLock lock;
  std::error_code fs_error;
  std::filesystem::create_directories(options.out, fs_error);
  if (!lock.take(options.out, &error) || !makeOwnFolder(options.out + "/games", &error)) {
    fail(error);
    return 1;
  }
  const int unguarded = settleGameBots(&options.bots, options.out);
  if (unguarded != 0) return unguarded;
  std::string why;
  // Without networks of their own, games side by side would need the same port, so the jobs are
  // cut to one.
  options.isolate = networksOfTheirOwn(&why);
  if (!options.isolate && options.jobs > 1) {
    std::cout << "league: " << why << ": one game at a time, on port 1986" << std::endl;
    options.jobs = 1;
  }
  // The runner is handed the addresses of these objects. They are declared before it and so
  // destroyed after it.
  StandingRecords records(&store);
  ForkedGameLauncher launcher(league.bots, &stop_signal);
  LineProgress progress(&std::cout);
  const RunnerParts parts{&launcher, &records, &progress, &std::cout, &std::cerr, &stop_signal};
  LeagueRunner runner(league, options, parts, fixtures);
  // The flags stay 0, without SA_RESTART, so a blocking wait that a signal interrupts returns
  // instead of starting again, and stop_signal can be seen.
  struct sigaction action {};
  action.sa_handler = onStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  wakeOnChildEnd();
  const RunOutcome outcome = runner.run();
  std::cout << "league: " << records.games().size() << " games played, "
            << store.gameCount(&error) << " in the league" << std::endl;
  // The shell's convention: 130 for SIGINT (2), 143 for SIGTERM (15). Otherwise 0 needs both a run
  // played to its end and no failed game.
  if (outcome.end == RunOutcome::End::INTERRUPTED) return 128 + outcome.signal;
  return outcome.end == RunOutcome::End::PLAYED && outcome.failed == 0 ? 0 : 1;
}

}  // namespace league
