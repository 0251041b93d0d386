// The runner's rules on scripted games: no process is forked and nothing is
// written; the launcher ends the games it started in the order it started
// them, each with the outcome its script gives.
#include "league/league_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "league/schedule.h"

namespace league {
namespace {

enum class Outcome {
  A_WINS,        // results kept: the league's first bot first
  B_WINS,        // results kept: its second bot first
  NO_RESULTS,    // ended, leaving no results
  CANNOT_START,  // never started
};

// Games by index; a game the script does not name is won by A.
class ScriptedLauncher : public GameLauncher {
 public:
  ScriptedLauncher(const std::vector<Bot>& bots, std::vector<Outcome> script)
      : bots_(bots), script_(std::move(script)) {}

  // Before the wait that follows the `ended`th game's end, a signal comes
  // (`signal` in *flag) and cuts it short.
  void interruptAfter(std::size_t ended, volatile std::sig_atomic_t* flag) {
    interrupt_after_ = ended;
    flag_ = flag;
  }

  int start(const GameSetup& setup, std::string* error) override {
    if (outcomeOf(setup.fixture.index) == Outcome::CANNOT_START) {
      *error = "cannot start game " + std::to_string(setup.fixture.index);
      return -1;
    }
    started.push_back(setup.fixture.index);
    folders.push_back(setup.folder);
    running_.push_back(setup.fixture.index);
    most_at_once = std::max(most_at_once, running_.size());
    return setup.fixture.index + 1000;  // an id of the launcher's own
  }

  WaitOutcome wait(GameEnd* end, int timeout_ms) override {
    if (flag_ != nullptr && *flag_ == 0 && ended_ == interrupt_after_) {
      *flag_ = SIGINT;
      return WaitOutcome::CUT_SHORT;
    }
    if (running_.empty()) return WaitOutcome::FAILED;
    // Time passes between the ends, for a runner that waits with a time-out.
    if (timeout_ms >= 0 && waits_since_end_++ < idle_waits) return WaitOutcome::TIMED_OUT;
    waits_since_end_ = 0;
    end->game = running_.front() + 1000;
    running_.pop_front();
    ++ended_;
    return WaitOutcome::ENDED;
  }

  bool results(const GameSetup& setup, const GameEnd& end, GameRecord* record,
               std::string* error) override {
    EXPECT_EQ(end.game, setup.fixture.index + 1000);
    const Outcome outcome = outcomeOf(setup.fixture.index);
    if (notes.count(setup.fixture.index) > 0) record->notes = notes.at(setup.fixture.index);
    if (outcome == Outcome::NO_RESULTS) {
      *error = "game " + std::to_string(setup.fixture.index) + " left no results (exit 1)";
      return false;
    }
    record->index = setup.fixture.index;
    record->seed = setup.fixture.seed;
    record->ticks = ticks;
    record->play_ms = play_ms;
    record->join_ms = join_ms;
    const std::string winner = bots_[outcome == Outcome::B_WINS ? 1 : 0].name;
    for (int bot : setup.fixture.players) {
      PlayerOutcome player;
      player.bot = bots_[bot].name;
      player.rank = player.bot == winner ? 1 : 2;
      player.reply_max_ms = 2;
      if (bot == 1 && slow_replies.count(setup.fixture.index) > 0) {
        player.reply_max_ms = slow_replies.at(setup.fixture.index);
      }
      record->players.push_back(player);
    }
    return true;
  }

  void stopAll() override { ++stops; }
  bool playing(const GameSetup& setup) const override {
    (void)setup;
    return plays;
  }

  bool plays = false;  // every game under way is seen to play
  int ticks = 0;       // of every game
  double play_ms = 0;  // of every game, as the arena would time it
  double join_ms = -1;  // of every game, its slowest bot's join as the arena would time it
  std::vector<int> started;  // games by index, in the order they started
  std::vector<std::string> folders;  // of the games, in the order they started
  std::size_t most_at_once = 0;
  int stops = 0;  // times every game under way was asked to end
  int idle_waits = 0;  // waits with a time-out that time out before each end
  std::map<int, double> slow_replies;  // by game: b's slowest reply there, in ms
  std::map<int, std::vector<std::string>> notes;  // by game: what its results tell of its bots

 private:
  Outcome outcomeOf(int index) const {
    return static_cast<std::size_t>(index) < script_.size() ? script_[index] : Outcome::A_WINS;
  }

  const std::vector<Bot>& bots_;
  std::vector<Outcome> script_;
  std::deque<int> running_;
  std::size_t ended_ = 0;
  int waits_since_end_ = 0;
  std::size_t interrupt_after_ = 0;
  volatile std::sig_atomic_t* flag_ = nullptr;
};

// Keeps games in memory; the append numbered `fails_from` (from 1) on fails.
class MemoryStore : public GameRecords {
 public:
  const std::vector<GameRecord>& games() const override { return games_; }
  bool has(int index) const override {
    return std::any_of(games_.begin(), games_.end(),
                       [index](const GameRecord& game) { return game.index == index; });
  }
  bool append(const GameRecord& record) override {
    if (fails_from > 0 && ++appends_ >= fails_from) return false;
    games_.push_back(record);
    return true;
  }
  std::vector<int> indices() const {
    std::vector<int> kept;
    for (const GameRecord& game : games_) kept.push_back(game.index);
    return kept;
  }

  int fails_from = 0;

 private:
  std::vector<GameRecord> games_;
  int appends_ = 0;
};

class CountingProgress : public Progress {
 public:
  void gameKept(const GameRecord& /*record*/, const std::vector<GameRecord>& /*kept*/,
                std::size_t done, std::size_t todo, const GamesAtOnce& at_once) override {
    EXPECT_LE(done, todo);
    last_done = done;
    last_at_once = at_once;
    if (on_kept) on_kept(at_once);
    whys.push_back(at_once.why);
  }
  void end() override { ++ends; }
  std::size_t last_done = 0;
  GamesAtOnce last_at_once;
  std::vector<std::string> whys;  // of auto, a game kept
  std::function<void(const GamesAtOnce&)> on_kept;
  int ends = 0;
};

// Every sample asked for is taken: the CPU busy as the script says (its
// last value from then on), memory and the rest plentiful.
class ScriptedGauge : public LoadGauge {
 public:
  explicit ScriptedGauge(std::vector<double> busy) : busy_(std::move(busy)) {}
  bool sample(MachineLoad* load) override {
    load->cpu_busy = busy_[std::min(next_++, busy_.size() - 1)];
    load->memory_free_mib = 20000;
    load->memory_total_mib = 24000;
    load->processes_free = 30000;
    load->descriptors_free = 1e6;
    return true;
  }
  int periodMs() const override { return 1000; }

 private:
  std::vector<double> busy_;
  std::size_t next_ = 0;
};

LeagueSettings twoBots(int games) {
  LeagueSettings league;
  league.bots = {{"a", "true"}, {"b", "true"}};
  league.games = games;
  return league;
}

// One run of scripted games, `jobs` at once.
struct ScriptedRun {
  ScriptedRun(const LeagueSettings& league, std::vector<Outcome> script, int jobs)
      : league_(league), launcher(league_.bots, std::move(script)) {
    options.jobs = jobs;
    options.out = "out";
  }
  RunOutcome play() {
    const RunnerParts parts{&launcher, &store, &progress, &out, &err, &interrupted, gauge};
    LeagueRunner runner(league_, options, parts, schedule(2, 2, league_.games, 3));
    to_play = runner.toPlay();
    const RunOutcome outcome = runner.run();
    if (runner.sprt() != nullptr) {
      decision = runner.sprt()->decision();
      counted = runner.sprt()->pairs().pairs();
    }
    at_once = runner.gamesAtOnce();
    return outcome;
  }

  LeagueSettings league_;
  ScriptedLauncher launcher;
  MemoryStore store;
  CountingProgress progress;
  std::ostringstream out, err;
  volatile std::sig_atomic_t interrupted = 0;
  RunnerOptions options;
  LoadGauge* gauge = nullptr;  // given: auto
  std::size_t to_play = 0;
  Decision decision = Decision::CONTINUE;
  std::int64_t counted = 0;  // pairs the SPRT counted
  nlohmann::json at_once;
};

constexpr Outcome A = Outcome::A_WINS;
constexpr Outcome B = Outcome::B_WINS;
constexpr Outcome X = Outcome::NO_RESULTS;
constexpr Outcome S = Outcome::CANNOT_START;

TEST(LeagueRunnerTest, GamesInARowWithoutResultsStopTheLeague) {
  const std::string stopping = "league: 3 games in a row left no results; stopping\n";
  const struct {
    const char* name;
    std::vector<Outcome> script;  // of 8 games
    bool stops;
    std::size_t started;
    int failed;
  } cases[] = {
      {"three in a row", {A, X, X, X, A, A, A, A}, true, 4, 3},
      {"from the first", {X, X, X, A, A, A, A, A}, true, 3, 3},
      {"two, a success, two", {X, X, A, X, X, A, X, X}, false, 8, 6},
      {"a game that cannot start breaks no streak of them", {X, X, S, X, A, A, A, A}, true, 3, 4},
      {"none", {A, B, A, B, A, B, A, B}, false, 8, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRun run(twoBots(8), c.script, 1);
    const RunOutcome outcome = run.play();
    EXPECT_EQ(outcome.end, RunOutcome::End::PLAYED);
    EXPECT_EQ(outcome.failed, c.failed);
    EXPECT_EQ(run.launcher.started.size(), c.started);
    EXPECT_EQ(run.err.str().find(stopping) != std::string::npos, c.stops) << run.err.str();
    EXPECT_EQ(run.launcher.stops, c.stops ? 1 : 0);
  }
}

TEST(LeagueRunnerTest, AGameThatLeavesNothingIsNamed) {
  ScriptedRun run(twoBots(4), {A, X, A, S}, 1);
  run.play();
  EXPECT_EQ(run.err.str(),
            "league: game 1 left no results (exit 1)\n"
            "league: cannot start game 3\n");
  EXPECT_EQ(run.store.indices(), (std::vector<int>{0, 2}));
}

// What a game's results tell of its bots (one that ended before it joined)
// is said as the game ends, kept or not, after why it left nothing.
TEST(LeagueRunnerTest, WhatAGameTellsOfItsBotsIsSaid) {
  ScriptedRun run(twoBots(4), {A, X, A, A}, 1);
  run.launcher.notes[0] = {"game 0: b ended before it joined: exit 127; the last line of its log: "
                           "sh: 1: bots/b: not found"};
  run.launcher.notes[1] = {"game 1: a ended before it joined: exit 2; its log is empty",
                           "game 1: b did not join; the last line of its log: \x1b[2J"};
  run.play();
  EXPECT_EQ(run.err.str(),
            "league: game 0: b ended before it joined: exit 127; the last line of its log: "
            "sh: 1: bots/b: not found\n"
            "league: game 1 left no results (exit 1)\n"
            "league: game 1: a ended before it joined: exit 2; its log is empty\n"
            "league: game 1: b did not join; the last line of its log: \\x1b[2J\n");
  EXPECT_EQ(run.store.indices(), (std::vector<int>{0, 2, 3}));
}

// A league that plays its bots in another folder (resumed from elsewhere)
// gives each game that folder.
TEST(LeagueRunnerTest, EachGameGetsTheFolderOfTheBots) {
  for (const char* folder : {"", "/srv/league"}) {
    SCOPED_TRACE(folder);
    ScriptedRun run(twoBots(4), {}, 1);
    run.options.folder = folder;
    run.play();
    ASSERT_EQ(run.launcher.folders.size(), 4u);
    for (const std::string& given : run.launcher.folders) EXPECT_EQ(given, folder);
  }
}

TEST(LeagueRunnerTest, AStoreThatCannotBeWrittenStopsTheLeague) {
  const struct {
    int jobs;
    std::size_t started;  // when the second game cannot be kept
  } cases[] = {
      {1, 2},  // none started after it
      {3, 4},  // those under way end, unkept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("jobs " + std::to_string(c.jobs));
    ScriptedRun run(twoBots(10), {}, c.jobs);
    run.store.fails_from = 2;
    const RunOutcome outcome = run.play();
    EXPECT_EQ(outcome.end, RunOutcome::End::WRITE_FAILED);
    EXPECT_EQ(run.err.str(),
              "league: cannot write out/games.jsonl; stopping, 1 finished games kept\n");
    EXPECT_EQ(run.store.indices(), (std::vector<int>{0}));
    EXPECT_EQ(run.launcher.started.size(), c.started);
    EXPECT_EQ(run.launcher.stops, 1);
    EXPECT_EQ(run.progress.ends, 1);
  }
}

TEST(LeagueRunnerTest, AResumedLeaguePlaysOnlyTheGamesItLacks) {
  const struct {
    std::vector<int> kept;
    std::vector<int> played;
  } cases[] = {
      {{}, {0, 1, 2, 3, 4, 5}},
      {{0, 2, 3}, {1, 4, 5}},
      {{5, 1}, {0, 2, 3, 4}},
      {{0, 1, 2, 3, 4, 5}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.kept));
    ScriptedRun run(twoBots(6), {}, 2);
    for (int index : c.kept) {
      GameRecord kept;
      kept.index = index;
      run.store.append(kept);
    }
    const RunOutcome outcome = run.play();
    EXPECT_EQ(outcome.end, RunOutcome::End::PLAYED);
    EXPECT_EQ(run.to_play, c.played.size());
    EXPECT_EQ(run.launcher.started, c.played);
    EXPECT_EQ(run.progress.last_done, c.played.size());
    EXPECT_EQ(run.store.games().size(), 6u);
  }
}

TEST(LeagueRunnerTest, AnInterruptionStartsNoMoreGamesAndKeepsTheFinished) {
  const struct {
    int jobs;
    std::size_t ended_before;  // games ended when the signal comes
    std::size_t started;
  } cases[] = {
      {1, 0, 1},
      {1, 2, 3},
      {3, 2, 5},  // two kept, three under way end unkept
      {4, 4, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("jobs " + std::to_string(c.jobs) + ", after " + std::to_string(c.ended_before));
    ScriptedRun run(twoBots(10), {}, c.jobs);
    run.launcher.interruptAfter(c.ended_before, &run.interrupted);
    const RunOutcome outcome = run.play();
    EXPECT_EQ(outcome.end, RunOutcome::End::INTERRUPTED);
    EXPECT_EQ(outcome.signal, SIGINT);
    EXPECT_EQ(run.store.games().size(), c.ended_before);
    EXPECT_EQ(run.launcher.started.size(), c.started);
    EXPECT_EQ(run.launcher.stops, 1);
  }
}

TEST(LeagueRunnerTest, NeverMoreGamesAtOnceThanJobs) {
  for (int jobs : {1, 2, 3, 7, 16}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    // Some games fail and one cannot start, which frees its slot at once.
    ScriptedRun run(twoBots(12), {A, X, A, S, A, A, X, A, A, A, X, A}, jobs);
    run.play();
    EXPECT_EQ(run.launcher.most_at_once, static_cast<std::size_t>(std::min(jobs, 11)));
    EXPECT_EQ(run.launcher.started.size(), 11u);
    EXPECT_EQ(run.store.games().size(), 8u);
  }
}

// Lines of `text` that begin with `start`.
std::vector<std::string> linesFrom(const std::string& text, const std::string& start) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(start, 0) == 0) lines.push_back(line);
  }
  return lines;
}

// The games kept, by index, with their winners.
std::vector<std::pair<int, std::string>> winners(const MemoryStore& store) {
  std::vector<std::pair<int, std::string>> kept;
  for (const GameRecord& game : store.games()) {
    for (const PlayerOutcome& player : game.players) {
      if (player.rank == 1) kept.emplace_back(game.index, player.bot);
    }
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

// With auto, the games at once follow the machine: more while it idles,
// fewer when it is full; whatever the number, the league keeps the games it
// keeps one at a time, the failed ones failed alike.
TEST(LeagueRunnerTest, AutoFollowsTheMachineAndKeepsTheGamesOfOneAtATime) {
  std::vector<Outcome> script(300, A);
  for (int i = 0; i < 300; i += 7) script[i] = B;
  for (int i = 5; i < 300; i += 50) script[i] = X;
  ScriptedRun one(twoBots(300), script, 1);
  one.play();
  std::vector<double> busy(40, 0.10);  // idle: up from 4
  busy.insert(busy.end(), 5, 0.999);   // full: down
  busy.push_back(0.5);
  ScriptedGauge gauge(busy);
  ScriptedRun automatic(twoBots(300), script, 4);
  automatic.options.cores = 4;
  automatic.gauge = &gauge;
  automatic.launcher.idle_waits = 1;
  const RunOutcome outcome = automatic.play();
  EXPECT_EQ(outcome.end, RunOutcome::End::PLAYED);
  EXPECT_EQ(outcome.failed, 6);
  EXPECT_EQ(winners(automatic.store), winners(one.store));
  EXPECT_EQ(automatic.store.games().size(), 294u);
  EXPECT_GT(automatic.launcher.most_at_once, 20u);  // far past one a core
  EXPECT_EQ(automatic.at_once["mode"], "auto");
  EXPECT_EQ(automatic.at_once["most_under_way"], automatic.launcher.most_at_once);
  EXPECT_GE(automatic.at_once["lowered"].get<int>(), 1);
  EXPECT_TRUE(automatic.progress.last_at_once.automatic);
  EXPECT_FALSE(automatic.progress.last_at_once.why.empty());
  EXPECT_EQ(one.at_once["mode"], "fixed");
  EXPECT_EQ(one.launcher.most_at_once, 1u);
}

// With no game under way long enough to have got past its players'
// joining, auto plays no more than four games a core, unless the games are
// seen to play: their players have joined, and as many at once start well.
TEST(LeagueRunnerTest, AutoGoesNoFurtherThanGamesSeenToStartWellAllow) {
  for (const bool plays : {false, true}) {
    SCOPED_TRACE(plays ? "seen to play" : "not seen to play");
    ScriptedGauge gauge({0.10});
    ScriptedRun run(twoBots(200), {}, 3);
    run.options.cores = 3;
    run.options.joined_after_ms = 1000 * 1000;
    run.gauge = &gauge;
    run.launcher.idle_waits = 3;
    run.launcher.plays = plays;
    run.play();
    EXPECT_EQ(run.store.games().size(), 200u);
    if (plays) {
      EXPECT_GT(run.launcher.most_at_once, 12u);
    } else {
      EXPECT_EQ(run.launcher.most_at_once, 12u);
    }
  }
}

// An auto league of 600 games of 300 ticks whose ends come further apart
// the more games are under way, each played in `play_ms` and joined in
// `join_ms` as the arena timed them: whether a why of its progress holds
// one of `words`, and the most games it had under way.
std::pair<bool, std::size_t> autoLeagueHeldBy(double play_ms, double join_ms,
                                              const std::vector<std::string>& words) {
  ScriptedGauge gauge({0.10});
  ScriptedRun run(twoBots(600), {}, 4);
  run.options.cores = 4;
  run.gauge = &gauge;
  run.launcher.idle_waits = 1;
  run.launcher.ticks = 300;
  run.launcher.play_ms = play_ms;
  run.launcher.join_ms = join_ms;
  run.play();
  EXPECT_EQ(run.store.games().size(), 600u);
  const bool held = std::any_of(
      run.progress.whys.begin(), run.progress.whys.end(), [&words](const std::string& why) {
        return std::any_of(words.begin(), words.end(), [&why](const std::string& word) {
          return why.find(word) != std::string::npos;
        });
      });
  return {held, run.launcher.most_at_once};
}

// A game's pace is its play as the arena timed it, not its life in the
// league: games that spend longer and longer starting, as the scripted ends
// come further apart the more games are under way, but play at one pace do
// not hold the league back; judged by their lives, they would.
TEST(LeagueRunnerTest, AutoJudgesAGamesPaceByItsPlayNotItsLife) {
  const std::vector<std::string> slower = {"longer than the quickest", "slowed down"};
  const auto by_life = autoLeagueHeldBy(0, -1, slower);
  // A long play: the start is all but none of a life.
  const auto by_play = autoLeagueHeldBy(1e6, -1, slower);
  EXPECT_TRUE(by_life.first);
  EXPECT_FALSE(by_play.first);
  EXPECT_GT(by_play.second, by_life.second);
}

// A game's start is the arena's wait for its players where the arena tells
// it: what else of its life its play does not account for (its process's
// start and end, the samples' rhythm) is no part of the join time-out.
TEST(LeagueRunnerTest, AutoJudgesAGamesStartByTheArenasWaitForItsPlayers) {
  const std::vector<std::string> starts = {"join time-out to start", "slowed down"};
  // A quick play in a long life: by its life, its start took the rest.
  const auto by_life = autoLeagueHeldBy(300, -1, starts);
  const auto by_arena = autoLeagueHeldBy(300, 50, starts);
  EXPECT_TRUE(by_life.first);
  EXPECT_FALSE(by_arena.first);
  EXPECT_GT(by_arena.second, by_life.second);
}

// A bot whose replies near the turn time-out is named, once for each
// step of a half slower, and the league plays fewer games at once.
TEST(LeagueRunnerTest, SlowRepliesAreToldAndLowerTheGamesAtOnce) {
  ScriptedGauge gauge({0.10});
  ScriptedRun run(twoBots(120), {}, 4);
  run.options.cores = 4;
  run.gauge = &gauge;
  for (int game = 60; game < 70; ++game) run.launcher.slow_replies[game] = 700;
  run.launcher.slow_replies[80] = 1100;
  run.play();
  EXPECT_EQ(run.store.games().size(), 120u);
  const std::vector<std::string> told = linesFrom(run.err.str(), "league: b took ");
  ASSERT_EQ(told.size(), 2u) << run.err.str();
  EXPECT_EQ(told[0].rfind("league: b took 700 ms to reply in game 6", 0), 0u) << told[0];
  EXPECT_NE(told[0].find(" (turn time-out 1000 ms) with "), std::string::npos) << told[0];
  EXPECT_EQ(told[1].rfind("league: b took 1100 ms to reply in game 80", 0), 0u) << told[1];
  EXPECT_GE(run.at_once["lowered"].get<int>(), 1);
  EXPECT_EQ(run.at_once["slowest_reply_ms"], 1100.0);
}

LeagueSettings abTest(int games) {
  LeagueSettings league = twoBots(games);
  league.ab = true;
  return league;
}

// The pairs after which the LLR of pairs that all went as `cell` says first
// crosses a bound of the league's test.
std::int64_t firstCrossing(const LeagueSettings& league, std::size_t cell) {
  Pentanomial counts;
  do {
    ++counts.cells[cell];
  } while (decide(counts, league.elo0, league.elo1, league.alpha, league.beta) ==
           Decision::CONTINUE);
  return counts.pairs();
}

TEST(LeagueRunnerTest, TheSprtStopsWhenABoundIsCrossed) {
  const LeagueSettings league = abTest(400);
  const std::int64_t b_wins = firstCrossing(league, 4);
  const std::int64_t a_wins = firstCrossing(league, 0);
  ASSERT_LT(2 * std::max(a_wins, b_wins) + 3, 400);
  const struct {
    const char* name;
    Outcome every_game;
    int jobs;
    Decision decision;
    std::int64_t pairs;
    std::size_t started;
  } cases[] = {
      {"B wins every game", B, 1, Decision::ACCEPT_H1, b_wins, 2 * static_cast<std::size_t>(b_wins)},
      {"A wins every game", A, 1, Decision::ACCEPT_H0, a_wins, 2 * static_cast<std::size_t>(a_wins)},
      // The games under way when it decides end unkept, and no pair of them
      // is counted.
      {"B wins, four at once", B, 4, Decision::ACCEPT_H1, b_wins,
       2 * static_cast<std::size_t>(b_wins) + 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRun run(league, std::vector<Outcome>(400, c.every_game), c.jobs);
    const RunOutcome outcome = run.play();
    EXPECT_EQ(outcome.end, RunOutcome::End::PLAYED);
    EXPECT_EQ(run.decision, c.decision);
    EXPECT_EQ(run.launcher.started.size(), c.started);
    EXPECT_EQ(run.launcher.stops, 1);
    EXPECT_EQ(run.store.games().size(), static_cast<std::size_t>(2 * c.pairs));
    const std::vector<std::string> lines = linesFrom(run.out.str(), "pairs ");
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.pairs));
    EXPECT_EQ(lines[0].rfind("pairs 1: LLR ", 0), 0u) << lines[0];
    EXPECT_NE(lines.back().find("(bounds -2.94444, 2.94444)"), std::string::npos) << lines.back();
    // Every line before the last is within the bounds: a value past one
    // is the last line.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      const double ratio = std::stod(lines[i].substr(lines[i].find("LLR ") + 4));
      EXPECT_GT(ratio, -2.94444) << lines[i];
      EXPECT_LT(ratio, 2.94444) << lines[i];
    }
  }
}

// Pairs split 1-1 between equal bots say little, pair by pair: the test goes
// on past three of them, with an LLR near 0, until they add up.
TEST(LeagueRunnerTest, SplitPairsMoveTheSprtSlowly) {
  LeagueSettings league = abTest(20);
  league.elo1 = 50;
  std::vector<Outcome> split;
  for (int pair = 0; pair < 10; ++pair) {
    split.push_back(A);
    split.push_back(B);
  }
  ScriptedRun run(league, split, 1);
  run.play();
  EXPECT_EQ(run.decision, Decision::CONTINUE);
  EXPECT_EQ(run.store.games().size(), 20u);
  const std::vector<std::string> lines = linesFrom(run.out.str(), "pairs ");
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[2], "pairs 3: LLR -0.4565 (bounds -2.94444, 2.94444)");
}

TEST(LeagueRunnerTest, TheSprtGoesOnFromThePairsKept) {
  const LeagueSettings league = abTest(400);
  const std::int64_t crossing = firstCrossing(league, 4);
  const struct {
    std::int64_t kept_pairs;  // won by B, both games, in the store before the run
    std::size_t started;
    std::int64_t counted;
  } cases[] = {
      {crossing, 0, crossing},  // decided: nothing more to play
      // Pairs kept after the crossing (as a league that went on past it
      // kept them) count for nothing.
      {crossing + 5, 0, crossing},
      {crossing - 1, 2, crossing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("pairs kept " + std::to_string(c.kept_pairs));
    ScriptedRun run(league, std::vector<Outcome>(400, B), 1);
    const std::vector<Fixture> all = schedule(2, 2, 400, 3);
    for (int index = 0; index < 2 * c.kept_pairs; ++index) {
      GameSetup setup;
      setup.fixture = all[index];
      GameRecord kept;
      std::string error;
      ASSERT_TRUE(run.launcher.results(setup, GameEnd{index + 1000, 0}, &kept, &error));
      run.store.append(kept);
    }
    run.play();
    EXPECT_EQ(run.launcher.started.size(), c.started);
    EXPECT_EQ(run.decision, Decision::ACCEPT_H1);
    EXPECT_EQ(run.counted, c.counted);
  }
}

// The games at once that the progress tells of, once the league is full,
// are the --jobs asked for: the game just ended is among them.
TEST(LeagueRunnerTest, TheProgressCountsTheGameThatEndedAmongThoseUnderWay) {
  for (int jobs : {1, 3, 8}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    ScriptedRun run(twoBots(40), {}, jobs);
    std::vector<int> told;
    run.progress.on_kept = [&told](const GamesAtOnce& at_once) { told.push_back(at_once.running); };
    run.play();
    ASSERT_EQ(told.size(), 40u);
    // Full until the last games, then one fewer for each that ends.
    for (std::size_t i = 0; i < told.size(); ++i) {
      const int under_way = std::min<int>(jobs, static_cast<int>(told.size() - i));
      EXPECT_EQ(told[i], under_way) << "game kept " << i;
    }
    EXPECT_EQ(atOnceText(run.progress.last_at_once), "1 at once");
  }
}

}  // namespace
}  // namespace league
