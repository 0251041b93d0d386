// The league: plays many games of the arena at once, each in a network of
// its own, and rates the bots from their ranks.
//
//   league run --bot NAME=CMD ... [flags]   plays a league into a directory
//   league run --resume DIR                 plays the games DIR lacks
//   league plan --bot NAME=CMD ... --shards N --out DIR
//                                           cuts a league into shards
//   league run --plan DIR/plan --shard I/N --out DIR/shard-I
//                                           plays one shard of a plan
//   league report DIR... [--html FILE]      the ratings of one league's games
//
// Each of them also writes the report as an HTML page, report.html in the
// results directory (the first one given, for report) unless told otherwise.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arena/options.h"
#include "arena/terminal_text.h"
#include "league/game_runner.h"
#include "league/game_store.h"
#include "league/league_settings.h"
#include "league/own_file.h"
#include "league/plan.h"
#include "league/html_report.h"
#include "league/report.h"
#include "league/results_dir.h"
#include "league/schedule.h"
#include "league/sprt.h"
#include "kelvanor_version.h"

namespace {

volatile sig_atomic_t interrupted = 0;

// Games in a row that leave no results before the league stops.
constexpr int kFailuresToStop = 3;

void onInterrupt(int signal) { interrupted = signal; }

const char* kUsage =
    "usage: league run --bot NAME=CMD --bot NAME=CMD ... [flags]\n"
    "       league run --resume DIR [--jobs N] [--shard I/N]\n"
    "       league plan --bot NAME=CMD --bot NAME=CMD ... [flags] --shards N --out DIR\n"
    "       league run --plan DIR/plan --shard I/N --out DIR/shard-I [--jobs N]\n"
    "       league ab --bot A=CMD --bot B=CMD [--elo0 E0] [--elo1 E1] [flags]\n"
    "       league report DIR... [--html FILE]\n"
    "Plays games of the arena between bots and rates them. Every game runs in a\n"
    "network of its own, where its arena listens on 127.0.0.1:1986.\n"
    "\n"
    "  --bot NAME=CMD        a bot and the shell command that starts it (two or more)\n"
    "  --games N             games to play, rounded up to whole rounds (default 20)\n"
    "  --players-per-game K  players in a game (default 2)\n"
    "  --jobs N              games at once (default: the number of cores)\n"
    "  --seed N              the league's seed, which fixes its games (default: drawn)\n"
    "  --ticks N             length of a game (default 300)\n"
    "  --clock MODE          lockstep or realtime (default lockstep)\n"
    "  --pin                 each game and its bots on a core of their own\n"
    "  --no-replays          keep no replay of the games, only their results\n"
    "  --shard I/N           play only the games whose number is I modulo N\n"
    "  --out DIR             the results directory (default league-runs); the report\n"
    "                        page goes to DIR/report.html\n"
    "  --resume DIR          go on with the league in DIR\n"
    "plan: the league's games, fixed by its seed (drawn unless given), cut into N\n"
    "shards in DIR/plan; shard I plays with league run --plan DIR/plan --shard I/N\n"
    "into a results directory of its own (the same one again goes on where it\n"
    "stopped), and league report merges the shards' directories:\n"
    "  --shards N            how many shards (at most the league's games)\n"
    "  --plan DIR            run: the plan that fixes the league, instead of --bot...\n"
    "ab: paired games of A and B until the SPRT accepts H0 (B is no better than\n"
    "elo0) or H1 (B is elo1 better), or --games is reached (default 2000):\n"
    "  --elo0 E --elo1 E     the hypotheses, in Elo of B over A (default 0 and 10)\n"
    "  --alpha P --beta P    the error rates (default 0.05 each)\n"
    "report: the ratings of the games in the directories DIR..., one league's:\n"
    "  --html FILE           where to write the report page (default: report.html in\n"
    "                        the first DIR)\n"
    "\n"
    "  --version             the league's version\n"
    "  --help                this text\n";

struct Flags {
  std::vector<league::Bot> bots;
  int games = 0;  // 0: the command's own default
  int players_per_game = 2;
  int jobs = 0;
  bool has_seed = false;
  std::uint64_t seed = 0;
  int ticks = 300;
  std::string clock = "lockstep";
  bool pin = false;
  bool keep_replays = true;
  std::string shard = "0/1";
  std::string out = "league-runs";
  std::string resume;
  int shards = 0;               // plan: how many shards
  std::string plan;             // run: the plan's folder
  std::set<std::string> given;  // the flags on the command line
  bool ab = false;
  double elo0 = 0, elo1 = 10, alpha = 0.05, beta = 0.05;
};

// Says what went wrong, with what a file or a bot put in it made safe for
// a terminal.
void fail(const std::string& message) {
  std::cerr << "league: " << arena::printable(message) << std::endl;
}

bool parseFlags(int argc, char** argv, Flags* flags, std::string* error) {
  for (int i = 2; i < argc; ++i) {
    const std::string flag = argv[i];
    flags->given.insert(flag);
    if (flag == "--pin") {
      flags->pin = true;
      continue;
    }
    if (flag == "--no-replays") {
      flags->keep_replays = false;
      continue;
    }
    if (i + 1 >= argc) {
      *error = "missing value for " + flag;
      return false;
    }
    const std::string value = argv[++i];
    long long number = 0;
    bool ok = true;
    if (flag == "--bot") {
      league::Bot bot;
      ok = league::botFromFlag(value, &bot, error);
      if (ok) flags->bots.push_back(bot);
    } else if (flag == "--games") {
      ok = league::wholeFromFlag(league::kGamesRange, value, &number, error);
      flags->games = static_cast<int>(number);
    } else if (flag == "--players-per-game") {
      ok = league::wholeFromFlag(league::kPlayersPerGameRange, value, &number, error);
      flags->players_per_game = static_cast<int>(number);
    } else if (flag == "--jobs") {
      ok = league::wholeFromFlag(league::kJobsRange, value, &number, error);
      flags->jobs = static_cast<int>(number);
    } else if (flag == "--seed") {
      ok = league::wholeFromFlag(league::kSeedRange, value, &number, error);
      flags->seed = static_cast<std::uint64_t>(number);
      flags->has_seed = ok;
    } else if (flag == "--ticks") {
      ok = league::wholeFromFlag(league::kTicksRange, value, &number, error);
      flags->ticks = static_cast<int>(number);
    } else if (flag == "--clock") {
      ok = league::checkClock(value, error);
      flags->clock = value;
    } else if (flag == "--shard") {
      flags->shard = value;
    } else if (flag == "--shards") {
      ok = league::wholeFromFlag(league::kShardsRange, value, &number, error);
      flags->shards = static_cast<int>(number);
    } else if (flag == "--plan") {
      flags->plan = value;
    } else if (flag == "--out") {
      flags->out = value;
    } else if (flag == "--resume") {
      flags->resume = value;
    } else if (flag == "--elo0") {
      ok = league::realFromFlag(league::kElo0Range, value, &flags->elo0, error);
    } else if (flag == "--elo1") {
      ok = league::realFromFlag(league::kElo1Range, value, &flags->elo1, error);
    } else if (flag == "--alpha") {
      ok = league::realFromFlag(league::kAlphaRange, value, &flags->alpha, error);
    } else if (flag == "--beta") {
      ok = league::realFromFlag(league::kBetaRange, value, &flags->beta, error);
    } else {
      *error = "unknown flag " + flag;
      return false;
    }
    if (!ok) return false;
  }
  return true;
}

nlohmann::json leagueOf(const Flags& flags) {
  nlohmann::json bots = nlohmann::json::array();
  for (const league::Bot& bot : flags.bots) {
    bots.push_back({{"name", bot.name}, {"command", bot.command}});
  }
  nlohmann::json league = {{"seed", flags.seed},   {"bots", bots},
                           {"games", flags.games}, {"players_per_game", flags.players_per_game},
                           {"ticks", flags.ticks}, {"clock", flags.clock}};
  if (flags.ab) {
    league["sprt"] = {
        {"elo0", flags.elo0}, {"elo1", flags.elo1}, {"alpha", flags.alpha}, {"beta", flags.beta}};
  }
  return league;
}

// The league of a league.json, checked as its flags would be.
bool flagsOf(const nlohmann::json& held, Flags* flags, std::string* error) {
  league::LeagueSettings settings;
  if (!league::settingsFromJson(held, &settings, error)) return false;
  flags->bots = settings.bots;
  flags->seed = settings.seed;
  flags->has_seed = true;
  flags->games = settings.games;
  flags->players_per_game = settings.players_per_game;
  flags->ticks = settings.ticks;
  flags->clock = settings.clock;
  flags->ab = settings.ab;
  flags->elo0 = settings.elo0;
  flags->elo1 = settings.elo1;
  flags->alpha = settings.alpha;
  flags->beta = settings.beta;
  return true;
}

// Writes the report page of `games` to `file`, linking each game that kept
// a replay to its viewer page; games[i] was loaded from dirs[sources[i]].
// The page appears whole or not at all. Prints where it went.
bool writeReportPage(const std::string& file, const std::vector<league::GameRecord>& games,
                     const std::vector<std::size_t>& sources, const std::vector<std::string>& dirs,
                     const nlohmann::json& league) {
  namespace fs = std::filesystem;
  const fs::path page(file);
  const std::string report_dir = page.parent_path().string();
  std::vector<std::string> links;
  for (std::size_t i = 0; i < games.size(); ++i) {
    std::string link = league::replayPageLink(games[i], dirs[sources[i]], report_dir);
    std::error_code error;
    // A game whose page was not written links nowhere.
    if (!link.empty() && !fs::is_regular_file(page.parent_path() / link, error)) link.clear();
    links.push_back(link);
  }
  const std::string part = file + ".part";
  {
    std::ostringstream out;
    league::writeHtmlReport(out, games, links, league);
    std::string why;
    if (!league::writeOwnFile(part, out.str(), &why)) {
      fail(why);
      return false;
    }
  }
  std::error_code error;
  fs::rename(part, file, error);
  if (error) {
    std::cerr << "league: cannot write " << file << ": " << error.message() << std::endl;
    fs::remove(part, error);
    return false;
  }
  std::cout << "report: " << file << " (open it in a browser)" << std::endl;
  return true;
}

// The page of a league's own directory.
bool writeReportPage(const std::string& dir, const std::vector<league::GameRecord>& games,
                     const nlohmann::json& league) {
  return writeReportPage(dir + "/report.html", games, std::vector<std::size_t>(games.size(), 0),
                         {dir}, league);
}

// 0 when `flags` describe a league that can be played, or the exit status
// after saying why not.
int checkLeague(const Flags& flags) {
  if (flags.bots.size() < 2 || static_cast<int>(flags.bots.size()) < flags.players_per_game) {
    std::cerr << "league: give at least " << std::max(2, flags.players_per_game)
              << " bots, as --bot NAME=CMD\n"
              << kUsage;
    return 2;
  }
  if (flags.ab && (flags.bots.size() != 2 || flags.players_per_game != 2)) {
    std::cerr << "league: ab plays two bots, A and B, two a game\n" << kUsage;
    return 2;
  }
  if (flags.ab && flags.elo1 <= flags.elo0) {
    std::cerr << "league: --elo1 must be above --elo0" << std::endl;
    return 2;
  }
  std::map<std::string, int> names;
  for (const league::Bot& bot : flags.bots) {
    if (names[bot.name]++ > 0) {
      fail("two bots are called " + bot.name);
      return 2;
    }
  }
  std::string error;
  if (!league::checkRoundSize(flags.bots.size(), flags.players_per_game, &error)) {
    fail(error);
    return 2;
  }
  return 0;
}

// Takes the league from the plan in `flags->plan` and checks that
// `flags->shard` is one of the plan's shards and lists the games this program
// schedules there, so that every worker plays the games of the plan. 0, or
// the exit status after saying why not.
int takePlan(Flags* flags) {
  for (const char* fixed :
       {"--bot", "--games", "--players-per-game", "--seed", "--ticks", "--clock", "--resume"}) {
    if (flags->given.count(fixed) > 0) {
      std::cerr << "league: the plan fixes the league; leave out " << fixed << " with --plan"
                << std::endl;
      return 2;
    }
  }
  league::Plan plan;
  std::string error;
  if (!league::readPlan(flags->plan, &plan, &error)) {
    fail(error);
    return 1;
  }
  if (!flagsOf(plan.league, flags, &error)) {
    fail(flags->plan + ": " + error);
    return 1;
  }
  const int invalid = checkLeague(*flags);
  if (invalid != 0) return invalid;
  league::Shard shard;
  const bool parsed = league::parseShard(flags->shard, &shard, &error);
  if (flags->given.count("--shard") == 0 || !parsed || shard.count != plan.shards) {
    const std::string last = std::to_string(plan.shards - 1);
    std::cerr << "league: "
              << (flags->given.count("--shard") == 0 ? "--plan needs --shard I/N"
                  : parsed ? "shard " + flags->shard + " is not one of the plan's"
                           : error)
              << "; the plan in " << flags->plan << " has " << plan.shards
              << " shards: give --shard I/" << plan.shards << " with I from 0 to " << last
              << std::endl;
    return 2;
  }
  const std::vector<league::Fixture> all = league::schedule(
      static_cast<int>(flags->bots.size()), flags->players_per_game, flags->games, flags->seed);
  if (static_cast<int>(all.size()) != plan.games ||
      !league::shardListsGames(flags->plan, shard.index, league::gamesOfShard(all, shard),
                               league::botNames(plan.league), &error)) {
    std::cerr << "league: "
              << (error.empty() ? flags->plan + " plans " + std::to_string(plan.games) +
                                      " games, not this league's " + std::to_string(all.size())
                                : error)
              << std::endl;
    return 1;
  }
  return 0;
}

// Makes the results directory `dir` and its games folder, and locks `dir`
// for this league and its games; 0, or the exit status after saying why not.
int takeResultsDir(const std::string& dir, league::ResultsLock* lock) {
  std::error_code fs_error;
  std::filesystem::create_directories(dir, fs_error);
  if (fs_error) {
    fail("cannot make " + dir + ": " + fs_error.message());
    return 1;
  }
  std::string error;
  if (!lock->take(dir, &error) || !league::makeOwnFolder(dir + "/games", &error)) {
    fail(error);
    return 1;
  }
  return 0;
}

int runLeague(Flags flags) {
  if (!flags.plan.empty()) {
    const int status = takePlan(&flags);
    if (status != 0) return status;
  }
  if (!flags.resume.empty()) {
    std::string text, error;
    const league::ReadOutcome read = league::readOwnFile(
        flags.resume + "/league.json", league::kMaxLeagueFileBytes, &text, &error);
    if (read != league::ReadOutcome::READ ||
        !flagsOf(nlohmann::json::parse(text, nullptr, false), &flags, &error)) {
      fail(flags.resume + " holds no league to resume" + (error.empty() ? "" : " (" + error + ")"));
      return 1;
    }
    flags.out = flags.resume;
  }
  const int invalid = checkLeague(flags);
  if (invalid != 0) return invalid;
  league::Shard shard;
  std::string error;
  if (!league::parseShard(flags.shard, &shard, &error)) {
    std::cerr << "league: " << error << std::endl;
    return 2;
  }
  if (!flags.has_seed) flags.seed = std::random_device{}() & 0xFFFFFFFFu;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (flags.jobs == 0) flags.jobs = cores;

  league::ResultsLock lock;
  const int refused = takeResultsDir(flags.out, &lock);
  if (refused != 0) return refused;

  std::string why;
  const bool isolated = league::networksOfTheirOwn(&why);
  if (!isolated && flags.jobs > 1) {
    std::cout << "league: " << why << ": one game at a time, on port 1986" << std::endl;
    flags.jobs = 1;
  }

  league::GameStore store;
  if (!store.open(flags.out, leagueOf(flags), &error)) {
    fail(error);
    return 1;
  }
  const std::vector<league::Fixture> all = league::schedule(
      static_cast<int>(flags.bots.size()), flags.players_per_game, flags.games, flags.seed);
  std::vector<league::Fixture> todo;
  for (const league::Fixture& game : league::gamesOfShard(all, shard)) {
    if (!store.has(game.index)) todo.push_back(game);
  }
  std::cout << "league seed " << flags.seed << ": " << all.size() << " games, " << todo.size()
            << " to play here, " << flags.jobs << " at a time; results in " << flags.out
            << std::endl;

  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  std::map<pid_t, league::GameSetup> running;
  std::vector<int> free_slots;
  for (int slot = flags.jobs - 1; slot >= 0; --slot) free_slots.push_back(slot);
  std::map<pid_t, int> slot_of;
  std::size_t next = 0;
  std::size_t done = 0;
  int failed = 0;
  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  // ab: pairs (the games 2k and 2k + 1 share a seed) as their games end.
  league::Pentanomial pairs;
  std::map<int, league::GameScore> b_scores;  // by game, B's score
  league::Decision decision = league::Decision::CONTINUE;
  bool stopped = false;
  const league::SprtBounds bounds =
      flags.ab ? league::sprtBounds(flags.alpha, flags.beta) : league::SprtBounds{};
  if (flags.ab) {
    for (const league::GameRecord& game : store.games()) {
      for (const league::PlayerOutcome& player : game.players) {
        if (player.bot == flags.bots[1].name) {
          b_scores[game.index] =
              player.rank == 1 ? league::GameScore::WIN : league::GameScore::LOSS;
        }
      }
    }
    for (const auto& [index, score] : b_scores) {
      if (index % 2 == 0 && b_scores.count(index + 1)) pairs.addPair(score, b_scores[index + 1]);
    }
    decision = league::decide(pairs, flags.elo0, flags.elo1, flags.alpha, flags.beta);
    stopped = decision != league::Decision::CONTINUE;
  }
  const auto started = std::chrono::steady_clock::now();
  bool write_failed = false;
  int failed_in_a_row = 0;
  while ((next < todo.size() || !running.empty())) {
    while (!interrupted && !stopped && next < todo.size() && !free_slots.empty()) {
      league::GameSetup setup;
      setup.fixture = todo[next++];
      setup.dir = flags.out + "/games/game-" + std::to_string(setup.fixture.index);
      setup.isolate = isolated;
      setup.clock =
          flags.clock == "realtime" ? arena::ClockMode::REALTIME : arena::ClockMode::LOCKSTEP;
      setup.ticks = flags.ticks;
      setup.keep_replay = flags.keep_replays;
      const int slot = free_slots.back();
      free_slots.pop_back();
      if (flags.pin) setup.cpus = {slot % cores};
      if (!league::clearOwnFolder(setup.dir, &error)) {
        fail(error);
        free_slots.push_back(slot);
        ++failed;
        continue;
      }
      const pid_t pid = league::startGame(setup, flags.bots);
      if (pid < 0) {
        std::cerr << "league: cannot start game " << setup.fixture.index << std::endl;
        free_slots.push_back(slot);
        ++failed;
        continue;
      }
      running[pid] = setup;
      slot_of[pid] = slot;
    }
    if (running.empty()) break;
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno != EINTR) break;
      if (interrupted) {
        // Each game's arena ends its game and its bots on this signal.
        for (const auto& [child, setup] : running) ::kill(child, SIGTERM);
      }
      continue;
    }
    const auto it = running.find(pid);
    if (it == running.end()) continue;
    const league::GameSetup setup = it->second;
    running.erase(it);
    free_slots.push_back(slot_of[pid]);
    slot_of.erase(pid);
    league::GameRecord record;
    if (interrupted || stopped) continue;  // a game cut short is played again on resume
    if (!league::readGame(setup, flags.bots, status, &record, &error)) {
      fail(error);
      ++failed;
      // Games that all fail, the disk full or the arena unable to run, are
      // not worth playing on: the league stops and can be resumed.
      if (++failed_in_a_row == kFailuresToStop && !stopped) {
        std::cerr << "league: " << kFailuresToStop << " games in a row left no results; stopping"
                  << std::endl;
        stopped = true;
        for (const auto& [child, game] : running) ::kill(child, SIGTERM);
      }
      continue;
    }
    failed_in_a_row = 0;
    if (!store.append(record)) {
      // Nothing more can be kept: the games under way are ended, and the
      // league stops once they have.
      std::cerr << "league: cannot write " << flags.out << "/games.jsonl; stopping, "
                << store.games().size() << " finished games kept" << std::endl;
      write_failed = true;
      stopped = true;
      for (const auto& [child, game] : running) ::kill(child, SIGTERM);
      continue;
    }
    ++done;
    const double minutes =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 60;
    const double per_minute = minutes > 0 ? done / minutes : 0;
    if (terminal) {
      // One line, rewritten: a bar, the pace and the time left; the ratings
      // so far every ten games.
      const int width = 30;
      const int filled = static_cast<int>(width * done / std::max<std::size_t>(1, todo.size()));
      const double left = per_minute > 0 ? (todo.size() - done) / per_minute : 0;
      if (done % 10 == 0) {
        std::cout << "\r\033[K" << league::reportText(store.games(), leagueOf(flags));
      }
      std::cout << "\r\033[K[" << std::string(filled, '#') << std::string(width - filled, '.')
                << "] " << done << " of " << todo.size() << " games, "
                << static_cast<int>(per_minute) << " a minute, " << static_cast<int>(left + 0.5)
                << " min left" << std::flush;
    } else {
      std::cout << "game " << record.index << " (seed " << record.seed << "):";
      for (const league::PlayerOutcome& player : record.players) {
        std::cout << " " << arena::printable(player.bot) << " " << player.rank;
      }
      std::cout << " | " << done << " of " << todo.size() << " done, "
                << static_cast<int>(per_minute) << " a minute" << std::endl;
    }
    if (!flags.ab) continue;
    for (const league::PlayerOutcome& player : record.players) {
      if (player.bot == flags.bots[1].name) {
        b_scores[record.index] =
            player.rank == 1 ? league::GameScore::WIN : league::GameScore::LOSS;
      }
    }
    const int first = record.index - record.index % 2;
    if (b_scores.count(first) && b_scores.count(first + 1)) {
      pairs.addPair(b_scores[first], b_scores[first + 1]);
      const double ratio = league::llr(pairs, flags.elo0, flags.elo1);
      decision = league::decide(pairs, flags.elo0, flags.elo1, flags.alpha, flags.beta);
      std::cout << "pairs " << pairs.pairs() << ": LLR " << ratio << " (bounds " << bounds.lower
                << ", " << bounds.upper << ")" << std::endl;
      if (decision != league::Decision::CONTINUE) {
        // The answer is in: the games still running are not needed.
        stopped = true;
        for (const auto& [child, game] : running) ::kill(child, SIGTERM);
      }
    }
  }
  if (terminal) std::cout << "\n";
  if (write_failed) return 1;
  if (interrupted) {
    std::cout << "league: interrupted; " << store.games().size()
              << " finished games kept; go on with: league run --resume " << flags.out << std::endl;
    writeReportPage(flags.out, store.games(), leagueOf(flags));
    return 128 + interrupted;
  }
  std::cout << league::reportText(store.games(), leagueOf(flags));
  const bool written = writeReportPage(flags.out, store.games(), leagueOf(flags));
  if (flags.ab) {
    const std::string a = arena::printable(flags.bots[0].name);
    const std::string b = arena::printable(flags.bots[1].name);
    switch (decision) {
      case league::Decision::ACCEPT_H1:
        std::cout << "decision: H1 accepted: " << b << " is " << flags.elo1
                  << " Elo or more better than " << a << std::endl;
        break;
      case league::Decision::ACCEPT_H0:
        std::cout << "decision: H0 accepted: " << b << " is no more than " << flags.elo0
                  << " Elo better than " << a << std::endl;
        break;
      case league::Decision::CONTINUE:
        std::cout << "decision: none within " << all.size() / 2 << " pairs (LLR "
                  << league::llr(pairs, flags.elo0, flags.elo1) << ")" << std::endl;
        break;
    }
  }
  if (failed > 0) {
    std::cout << "league: " << failed << (failed == 1 ? " game" : " games")
              << " left no results; play them again with: league run --resume " << flags.out
              << std::endl;
  }
  return failed == 0 && written ? 0 : 1;
}

// Writes the league's games, cut into shards, into the plan's folder, and
// says how to play each shard.
int planLeague(Flags flags) {
  for (const std::string& flag : flags.given) {
    if (flag != "--bot" && flag != "--games" && flag != "--players-per-game" && flag != "--seed" &&
        flag != "--ticks" && flag != "--clock" && flag != "--shards" && flag != "--out") {
      std::cerr << "league: plan takes no " << flag
                << " (what a shard's worker does is given to league run --plan)" << std::endl;
      return 2;
    }
  }
  if (flags.shards == 0) {
    std::cerr << "league: plan needs --shards N\n" << kUsage;
    return 2;
  }
  const int invalid = checkLeague(flags);
  if (invalid != 0) return invalid;
  if (!flags.has_seed) flags.seed = std::random_device{}() & 0xFFFFFFFFu;
  const std::vector<league::Fixture> all = league::schedule(
      static_cast<int>(flags.bots.size()), flags.players_per_game, flags.games, flags.seed);
  if (flags.shards > static_cast<int>(all.size())) {
    std::cerr << "league: --shards " << flags.shards << " is more than the league's " << all.size()
              << " games" << std::endl;
    return 2;
  }
  const std::string dir = flags.out + "/plan";
  std::string error;
  if (!league::writePlan(dir, leagueOf(flags), all, flags.shards, &error)) {
    fail(error);
    return 1;
  }
  const std::size_t fewest = all.size() / flags.shards;
  std::cout << "league seed " << flags.seed << ": " << all.size() << " games in " << flags.shards
            << " shards of " << fewest
            << (all.size() % flags.shards == 0 ? "" : " or " + std::to_string(fewest + 1))
            << "; plan in " << dir << "\n"
            << "play shard I (0 to " << flags.shards - 1 << ") with: league run --plan " << dir
            << " --shard I/" << flags.shards << " --out " << flags.out << "/shard-I\n"
            << "then merge them with: league report " << flags.out << "/shard-*" << std::endl;
  return 0;
}

int reportLeague(int argc, char** argv) {
  std::vector<std::string> dirs;
  std::string html;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--html" && i + 1 < argc) {
      html = argv[++i];
    } else if (arg.rfind("--", 0) == 0) {
      std::cerr << "league: " << (arg == "--html" ? "missing value for " : "unknown flag ") << arg
                << "\n"
                << kUsage;
      return 2;
    } else {
      dirs.push_back(arg);
    }
  }
  if (dirs.empty()) {
    std::cerr << "league: report needs a results directory\n" << kUsage;
    return 2;
  }
  nlohmann::json held;
  std::vector<league::GameRecord> games;
  std::vector<std::size_t> sources;
  std::string error;
  if (!league::GameStore::load(dirs, &held, &games, &error, &sources)) {
    fail(error);
    return 1;
  }
  std::cout << league::reportText(games, held);
  if (html.empty()) html = dirs[0] + "/report.html";
  return writeReportPage(html, games, sources, dirs, held) ? 0 : 1;
}

int runCommand(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return 0;
  }
  if (command == "--version") {
    std::cout << "league " << KELVANOR_VERSION << "\n";
    return 0;
  }
  if (command == "report") return reportLeague(argc, argv);
  if (command != "run" && command != "ab" && command != "plan") {
    std::cerr << "league: " << (command.empty() ? "no command" : "unknown command " + command)
              << "\n"
              << kUsage;
    return 2;
  }
  Flags flags;
  std::string error;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--help") {
      std::cout << kUsage;
      return 0;
    }
  }
  if (!parseFlags(argc, argv, &flags, &error)) {
    std::cerr << "league: " << error << "\n" << kUsage;
    return 2;
  }
  if (command == "ab") {
    flags.ab = true;
    if (flags.games == 0) flags.games = 2000;  // a limit, seldom reached
  }
  if (flags.games == 0) flags.games = 20;
  if (command == "plan") return planLeague(flags);
  if (flags.shards != 0) {
    std::cerr << "league: --shards N is for league plan; a run plays one shard, --shard I/N"
              << std::endl;
    return 2;
  }
  if (flags.ab && !flags.plan.empty()) {
    std::cerr << "league: ab decides as its pairs end and plays no plan" << std::endl;
    return 2;
  }
  return runLeague(flags);
}

}  // namespace

// Whatever fails unforeseen ends the league with a message, never an abort.
int main(int argc, char** argv) {
  try {
    return runCommand(argc, argv);
  } catch (const std::exception& error) {
    fail(error.what());
  } catch (...) {
    fail("an unknown error");
  }
  return 1;
}
