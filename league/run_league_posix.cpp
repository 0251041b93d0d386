// league run and league ab: the wiring of a run. It settles the league (from
// the flags, a plan or the results directory it resumes), takes the results
// directory, hands SIGINT and SIGTERM to a flag, plays through a
// LeagueRunner over forked games, and ends with the report. POSIX.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <thread>

#if defined(__linux__)
#include "arena/bots/bot_cgroups.h"
#endif
#include "arena/common/terminal_text.h"
#include "arena/server/options.h"
#include "league/child_wait.h"
#include "league/commands.h"
#include "league/game_runner.h"
#include "league/league_runner.h"
#include "league/load_gauge.h"
#include "league/own_file.h"
#include "league/progress.h"
#include "league/report.h"
#include "league/results_dir.h"
#include "league/schedule.h"

namespace league {

namespace {

volatile std::sig_atomic_t interrupted = 0;

// How often a league that chooses its games at once looks at the machine.
constexpr int kSamplePeriodMs = 1000;

void onInterrupt(int signal) { interrupted = signal; }

void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  wakeOnChildEnd();
}

// Takes the league of the results directory `flags->run.resume`, which then
// becomes the one written; 0, or the exit status after saying why not.
int takeResumed(Flags* flags) {
  std::string text, error;
  const ReadOutcome read =
      readOwnFile(flags->run.resume + "/league.json", kMaxLeagueFileBytes, &text, &error);
  if (read != ReadOutcome::READ ||
      !takeLeagueJson(nlohmann::json::parse(text, nullptr, false), flags, &error)) {
    fail(flags->run.resume + " holds no league to resume" +
         (error.empty() ? "" : " (" + error + ")"));
    return 1;
  }
  flags->run.out = flags->run.resume;
  return 0;
}

// The league to play and its shard, from the flags, a plan or the directory
// resumed, with its seed drawn if need be; 0, or the exit status after
// saying why not.
int settleLeague(Flags* flags, Shard* shard) {
  if (!flags->run.plan.empty()) {
    const int status = takePlan(flags);
    if (status != 0) return status;
  }
  if (!flags->run.resume.empty()) {
    const int status = takeResumed(flags);
    if (status != 0) return status;
  }
  const int invalid = checkLeague(*flags, std::cerr);
  if (invalid != 0) return invalid;
  std::string error;
  if (!parseShard(flags->run.shard, shard, &error)) {
    std::cerr << "league: " << error << std::endl;
    return 2;
  }
  if (!flags->has_seed) flags->league.seed = std::random_device{}() & 0xFFFFFFFFu;
  // A league.json of before the folder was kept plays in this one, as it
  // did, and keeps it from now on.
  if (flags->league.folder.empty()) flags->league.folder = startFolder();
  return 0;
}

// Where this run's games play: in the folder the league started in, which
// its bots' commands are relative to, when that is not this one (the
// results directory then given as an absolute path). Empty for this one.
std::string playFolder(const LeagueSettings& league, std::string* out) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (league.folder.empty() || fs::equivalent(league.folder, fs::current_path(), error)) return "";
  if (!fs::is_directory(league.folder, error)) {
    std::cout << "league: " << arena::printable(league.folder)
              << ", the folder the league started in, is gone: its bots' commands run in this one"
              << std::endl;
    return "";
  }
  *out = fs::absolute(*out, error).lexically_normal().string();
  std::cout << "league: the bots' commands run in " << arena::printable(league.folder)
            << ", where the league started" << std::endl;
  return league.folder;
}

// Makes the results directory `dir` and its games folder, and locks `dir`
// for this league and its games; 0, or the exit status after saying why not.
int takeResultsDir(const std::string& dir, ResultsLock* lock) {
  std::error_code fs_error;
  std::filesystem::create_directories(dir, fs_error);
  if (fs_error) {
    fail("cannot make " + dir + ": " + fs_error.message());
    return 1;
  }
  std::string error;
  if (!lock->take(dir, &error) || !makeOwnFolder(dir + "/games", &error)) {
    fail(error);
    return 1;
  }
  return 0;
}

void printDecision(const LeagueSettings& league, const SprtPairs& sprt, std::size_t pairs) {
  const std::string a = arena::printable(league.bots[0].name);
  const std::string b = arena::printable(league.bots[1].name);
  switch (sprt.decision()) {
    case Decision::ACCEPT_H1:
      std::cout << "decision: H1 accepted: " << b << " is " << league.elo1
                << " Elo or more better than " << a << std::endl;
      break;
    case Decision::ACCEPT_H0:
      std::cout << "decision: H0 accepted: " << b << " is no more than " << league.elo0
                << " Elo better than " << a << std::endl;
      break;
    case Decision::CONTINUE:
      std::cout << "decision: none within " << pairs << " pairs (LLR " << sprt.llr() << ")"
                << std::endl;
      break;
  }
}

double cpuSeconds(int who) {
  rusage used{};
  ::getrusage(who, &used);
  return used.ru_utime.tv_sec + used.ru_stime.tv_sec +
         (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
}

// league.json again, with how many games this run played at once and why,
// the CPU the league and its games used, and the ratings of the games kept;
// false when it could not be written (the league's games are kept all the
// same).
bool writeLeagueJson(const std::string& out, const LeagueSettings& league,
                     const LeagueRunner& runner, const GameStore& store) {
  nlohmann::json held = toJson(league);
  held[kRatingsKey] = ratingsJson(store.games(), held);
  nlohmann::json at_once = runner.gamesAtOnce();
  at_once["league_cpu_s"] = std::round(100 * cpuSeconds(RUSAGE_SELF)) / 100;
  at_once["games_cpu_s"] = std::round(100 * cpuSeconds(RUSAGE_CHILDREN)) / 100;
  const std::string why = at_once.value("why", "");
  std::cout << "games at once: " << at_once["mode"].get<std::string>() << ", at most "
            << at_once["most_under_way"].get<int>() << " under way"
            << (why.empty() ? "" : " (last: " + why + ")") << std::endl;
  held[kGamesAtOnceKey] = std::move(at_once);
  std::string error;
  if (writeOwnFile(out + "/league.json", held.dump(2) + "\n", &error)) return true;
  std::cerr << "league: " << error << std::endl;
  return false;
}

// The end of a run: what it kept and how to go on, the report and, for a
// test, its decision; the exit status.
int finishRun(const Flags& flags, const RunOutcome& outcome, const LeagueRunner& runner,
              const GameStore& store, std::size_t games) {
  const std::string& out = flags.run.out;
  const nlohmann::json league = toJson(flags.league);
  writeLeagueJson(out, flags.league, runner, store);
  if (outcome.end == RunOutcome::End::WRITE_FAILED) return 1;
  if (outcome.end == RunOutcome::End::INTERRUPTED) {
    std::cout << "league: interrupted; " << store.games().size()
              << " finished games kept; go on with: league run --resume " << out << std::endl;
    writeReportPage(out, store.games(), league);
    return 128 + outcome.signal;
  }
  std::cout << reportText(store.games(), league);
  const bool written = writeReportPage(out, store.games(), league);
  if (runner.sprt() != nullptr) printDecision(flags.league, *runner.sprt(), games / 2);
  const int failed = outcome.failed;
  if (failed > 0) {
    std::cout << "league: " << failed << (failed == 1 ? " game" : " games")
              << " left no results; play them again with: league run --resume " << out << std::endl;
  }
  return failed == 0 && written ? 0 : 1;
}

std::unique_ptr<Progress> progressOnStdout(const nlohmann::json& league) {
  if (::isatty(STDOUT_FILENO) == 1) return std::make_unique<TerminalProgress>(&std::cout, league);
  return std::make_unique<LineProgress>(&std::cout);
}

// The bots' cgroups and sandbox, found once for all the games: what auto
// has to do without is said here, once, and not in every game's log. 0, or
// the exit status when one asked for with on is missing.
int settleBots(arena::BotConfinement::Settings* bots, const std::string& out) {
  arena::BotConfinement probe;
  std::vector<std::string> notes;
  std::string error;
  if (!probe.prepare(*bots, out, &notes, &error)) {
    std::cerr << "league: " << error << std::endl;
    return 2;
  }
  for (const std::string& note : notes) std::cout << "league: " << note << std::endl;
  if (bots->sandbox == arena::Use::AUTO) {
    bots->sandbox = probe.sandboxed() ? arena::Use::ON : arena::Use::OFF;
  }
  bots->sandbox_tried = probe.sandbox().program();
  if (bots->cgroups == arena::Use::AUTO) {
    bots->cgroups = probe.hasCgroups() ? arena::Use::ON : arena::Use::OFF;
  }
  // One tree of cgroups for every game, which the games' processes, forked
  // from this one, make their bots' cgroups in.
  bots->cgroup_tree = probe.cgroupTree();
  return 0;
}

}  // namespace

int settleGameBots(arena::BotConfinement::Settings* bots, const std::string& out) {
  return settleBots(bots, out);
}

int runLeague(Flags flags) {
  Shard shard;
  const int unsettled = settleLeague(&flags, &shard);
  if (unsettled != 0) return unsettled;
  RunnerOptions options;
  options.cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // Realtime games get a core each: their results hang on the CPU a bot gets.
  bool automatic = flags.run.jobs == 0 && flags.league.clock != "realtime";
  options.jobs = flags.run.jobs == 0 ? options.cores : flags.run.jobs;
  options.turn_timeout_ms = arena::Options().turn_timeout_ms;
  options.join_timeout_ms = arena::Options().join_timeout_ms;
  options.joined_after_ms = options.join_timeout_ms + 2000;
  options.pin = flags.run.pin;
  options.keep_replays = flags.run.keep_replays;
  options.out = flags.run.out;
  options.folder = playFolder(flags.league, &options.out);
  options.bots = flags.run.bots;

  ResultsLock lock;
  const int refused = takeResultsDir(options.out, &lock);
  if (refused != 0) return refused;
  const int unguarded = settleBots(&options.bots, options.out);
  if (unguarded != 0) return unguarded;
#if defined(__linux__)
  // What the games' bots leave of their cgroups goes as the league plays.
  std::unique_ptr<arena::CgroupSweeper> sweeper;
  if (options.bots.cgroup_tree != nullptr) {
    sweeper = std::make_unique<arena::CgroupSweeper>(options.bots.cgroup_tree);
  }
#endif
  std::string why, error;
  options.isolate = networksOfTheirOwn(&why);
  if (!options.isolate && options.jobs > 1) {
    std::cout << "league: " << why << ": one game at a time, on port 1986" << std::endl;
    options.jobs = 1;
    automatic = false;
  }
  const std::unique_ptr<LoadGauge> gauge = automatic ? systemGauge(kSamplePeriodMs) : nullptr;
  const LeagueSettings& league = flags.league;
  GameStore store;
  if (!store.open(options.out, toJson(league), &error)) {
    fail(error);
    return 1;
  }
  const std::vector<Fixture> all = schedule(static_cast<int>(league.bots.size()),
                                            league.players_per_game, league.games, league.seed);
  ForkedGameLauncher launcher(league.bots, &interrupted);
  const std::unique_ptr<Progress> progress = progressOnStdout(toJson(league));
  const RunnerParts parts{&launcher,  &store,       progress.get(), &std::cout,
                          &std::cerr, &interrupted, gauge.get()};
  LeagueRunner runner(league, options, parts, gamesOfShard(all, shard));
  std::cout << "league seed " << league.seed << ": " << all.size() << " games, " << runner.toPlay()
            << " to play here, " << options.jobs << " at a time"
            << (automatic ? " to start, more while the machine has CPU to spare (--jobs auto)" : "")
            << "; results in " << options.out << std::endl;
  catchInterrupts();
  const RunOutcome outcome = runner.run();
  return finishRun(flags, outcome, runner, store, all.size());
}

}  // namespace league
