// The choice of games at once on scripted samples of a machine: no game is
// played and nothing is measured.
#include "league/jobs_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace league {
namespace {

// A machine with `busy` of its CPU in use and plenty of everything else.
MachineLoad idleBut(double busy) {
  MachineLoad load;
  load.cpu_busy = busy;
  load.memory_free_mib = 20000;
  load.memory_total_mib = 24000;
  load.processes_free = 30000;
  load.descriptors_free = 1e6;
  return load;
}

struct Step {
  MachineLoad load;
  int running;         // games under way at the sample; -1: as many as jobs() said
  double reply_ms;     // the slowest reply of a game ended before it; -1: none ended
  int jobs;            // jobs() after it
  const char* starts;  // why() after it
};

void play(JobsControl* control, const std::vector<Step>& steps, std::size_t waiting = 1000) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("sample " + std::to_string(i + 1));
    if (step.reply_ms >= 0) control->gameEnded(step.reply_ms);
    control->update(step.load, step.running < 0 ? control->jobs() : step.running, waiting);
    EXPECT_EQ(control->jobs(), step.jobs);
    EXPECT_EQ(control->why().rfind(step.starts, 0), 0u) << control->why();
  }
}

TEST(JobsControlTest, ItRaisesWhileTheCpuIdlesAndLowersWhenItIsFull) {
  JobsControl control(15, 2, 1000);
  EXPECT_EQ(control.jobs(), 15);  // one game a core to start with
  play(&control, {
                     // Half the way to the target as the games under way tell
                     // (at 10 % busy, 65 more), but at most a core's worth or
                     // as many again, and one sample between raises for the
                     // games started to show their load.
                     {idleBut(0.10), -1, -1, 30, "raising: CPU 10 % busy"},
                     {idleBut(0.20), -1, 2, 30, "holding: games are starting"},
                     {idleBut(0.30), -1, -1, 60, "raising: CPU 30 % busy"},
                     {idleBut(0.50), -1, -1, 60, "holding: games are starting"},
                     // 60 * (0.99 / 0.52 - 1) / 2 more.
                     {idleBut(0.52), -1, -1, 87, "raising"},
                     {idleBut(0.80), -1, -1, 87, "holding: games are starting"},
                     // Near the target, at least half a game a core.
                     {idleBut(0.86), -1, -1, 94, "raising: CPU 86 % busy"},
                     {idleBut(0.992), -1, -1, 94, "holding: CPU 99 % busy"},
                     {idleBut(0.999), -1, -1, 84, "lowering: CPU 100 % busy"},
                     {idleBut(0.86), 50, -1, 84, "holding: games are starting"},
                     {idleBut(0.86), -1, -1, 91, "raising: CPU 86 % busy"},
                 });
  EXPECT_EQ(control.most(), 94);
  const nlohmann::json chosen = control.toJson();
  EXPECT_EQ(chosen["mode"], "auto");
  EXPECT_EQ(chosen["jobs"], 91);
  EXPECT_EQ(chosen["most"], 94);
  EXPECT_EQ(chosen["lowered"], 1);
  EXPECT_EQ(chosen["slowest_reply_ms"], 2.0);
}

// The turn time-out is the players' bound: the league plays fewer games at
// once well before a bot nears it, and no more while the tail is long.
TEST(JobsControlTest, RepliesNearTheTurnTimeOutLowerItWhateverTheCpu) {
  JobsControl control(4, 2, 1000);
  play(&control, {
                     {idleBut(0.10), -1, 20, 8, "raising"},
                     {idleBut(0.10), -1, 20, 8, "holding: games are starting"},
                     {idleBut(0.10), -1, 20, 16, "raising"},
                     {idleBut(0.10), -1, 650, 11, "lowering: a reply took 650 ms of the 1000 ms"},
                     {idleBut(0.10), 8, 400, 11, "holding: a reply took 400 ms of the 1000 ms"},
                     {idleBut(0.10), 8, 2000, 7, "lowering: a reply took 2000 ms"},
                     {idleBut(0.10), 5, 1000, 4, "lowering"},
                     {idleBut(0.10), 3, 1000, 2, "lowering"},
                     {idleBut(0.10), 2, 1000, 1, "lowering"},
                     {idleBut(0.10), 1, 1000, 1, "lowering"},  // never below one game
                     // The slow games have ended; the tail comes from those since.
                     {idleBut(0.10), 1, 30, 5, "raising"},
                     {idleBut(0.10), 5, -1, 5, "holding: games are starting"},
                 });
  EXPECT_EQ(control.toJson()["slowest_reply_ms"], 2000.0);
}

// The join time-out is the bots' bound at the start: a league whose games'
// bots take longer and longer to start and join plays no more at once than
// when those games began, and fewer well before they miss it, whatever the
// CPU; once they start in good time again it goes further, a little a
// sample.
TEST(JobsControlTest, StartsNearTheJoinTimeOutHoldOrLowerItWhateverTheCpu) {
  JobsControl control(4, 2, 1000, 10000);
  const struct {
    double start_ms;  // the slowest start of a game ended before the sample; -1: none ended
    int at_start;     // the games under way when it began
    int jobs;
    const char* why;
  } steps[] = {
      {800, 4, 8, "raising"},
      {900, 8, 8, "holding: games are starting"},
      {4500, 8, 8,
       "holding: a game's bots took 4500 ms of the 10000 ms join time-out to start (begun at 8 "
       "at once)"},
      {6000, 8, 6, "lowering: a game's bots took 6000 ms of the 10000 ms join time-out"},
      {-1, 0, 8, "raising"},  // as far as where they began
      {-1, 0, 8, "holding: games slowed down at 8 at once"},
      {1000, 8, 9, "raising"},  // in good time: the ceiling rises, a game a sample here
      {1000, 9, 9, "holding: games are starting"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.start_ms);
    if (step.start_ms >= 0) control.gameEnded(20, 101, step.at_start, step.start_ms);
    control.update(idleBut(0.10), control.jobs(), 1000);
    EXPECT_EQ(control.jobs(), step.jobs);
    EXPECT_EQ(control.why().rfind(step.why, 0), 0u) << control.why();
  }
  EXPECT_EQ(control.toJson()["slowest_start_ms"], 6000.0);
}

TEST(JobsControlTest, TheBoundIsWhatTheMachineHasLeftForMoreGames) {
  const auto with = [](double memory_mib, double processes, double files) {
    MachineLoad load = idleBut(0.10);
    load.memory_free_mib = memory_mib;
    load.processes_free = processes;
    load.descriptors_free = files;
    return load;
  };
  // 15 games under way; each case leaves room for 5 more (or none).
  const struct {
    const char* name;
    MachineLoad load;
    int bound;
    const char* why;
  } cases[] = {
      // (2720 MiB - 2400 kept) / 64 MiB a game, the first guess.
      {"memory", with(2720, 30000, 1e6), 20,
       "at the bound of free memory (2720 MiB, about 64 MiB a game)"},
      // (537 - 512 kept) / 5 processes a game: a shell and a bot a player,
      // and the game's own.
      {"processes", with(20000, 537, 1e6), 20, "at the bound of the process limit (537 more, about 5 a game)"},
      // (4336 - 4096 kept) / 48 files a game.
      {"files", with(20000, 30000, 4336), 20, "at the bound of the open-file limit (4336 more)"},
      // Less than is kept: none more, and no game under way is ended.
      {"none to spare", with(2000, 100, 100), 1, "at the bound of the process limit"},
      {"nothing known", MachineLoad{0.1, -1, -1, -1, -1}, kMostJobs, "raising"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobsControl control(15, 2, 1000);
    control.update(c.load, 15, 1000);
    EXPECT_EQ(control.bound(), c.bound);
    EXPECT_EQ(control.jobs(), std::min(c.bound, 30));
    EXPECT_EQ(control.why().rfind(c.why, 0), 0u) << control.why();
  }
}

// On a machine where every game takes 12 MiB, raising as fast as the CPU
// allows stops where the memory kept for the rest of the machine begins.
TEST(JobsControlTest, ItStopsAtTheMemoryKeptForTheRestOfTheMachine) {
  JobsControl control(15, 2, 1000);
  double free_mib = 20000;
  for (int sample = 0; sample < 200; ++sample) {
    MachineLoad load = idleBut(0.10);
    load.memory_free_mib = free_mib;
    control.update(load, control.jobs() == 15 && sample == 0 ? 0 : control.jobs(), 1000);
    free_mib = 20000 - 12.0 * control.jobs();  // once they have started
    ASSERT_GE(free_mib, 0.99 * 2400) << "sample " << sample;
  }
  EXPECT_EQ(control.why().rfind("at the bound of free memory", 0), 0u) << control.why();
  EXPECT_GT(control.jobs(), 1400);  // (20000 - 2400) / 12 = 1466
}

// Memory and processes a game takes are learnt from what the games under
// way took.
TEST(JobsControlTest, TheMemoryOfAGameIsMeasuredOnTheGamesUnderWay) {
  JobsControl control(10, 2, 1000);
  MachineLoad load = idleBut(0.10);
  load.memory_free_mib = 10000;
  control.update(load, 0, 1000);  // before any game: what the machine has
  load.memory_free_mib = 9800;    // 20 games took 200 MiB
  load.processes_free -= 200;     // and 10 processes each, bots in sandboxes
  control.update(load, 20, 1000);
  EXPECT_EQ(control.toJson()["processes_per_game"], 10.0);
  // (9800 - 2400 kept) / 10 MiB a game beside the 20.
  EXPECT_EQ(control.bound(), 20 + 740);
  EXPECT_EQ(control.toJson()["mib_per_game"], 10.0);
  load.memory_free_mib = 9990;  // a little: no less than kLeastMibPerGame
  control.update(load, 20, 1000);
  EXPECT_EQ(control.toJson()["mib_per_game"], kLeastMibPerGame);
}

TEST(JobsControlTest, ItHoldsWhenNothingIsLeftToStartOrTheLoadIsUnknown) {
  JobsControl left(15, 2, 1000);
  play(&left, {{idleBut(0.10), 15, -1, 15, "holding: every game left is under way"}}, 0);
  JobsControl unknown(15, 2, 1000);
  play(&unknown, {{idleBut(-1), 15, -1, 15, "holding: the machine's load is unknown"}});
}

// The games under way are not ended: once it has lowered, it waits for as
// few to be under way before it lowers again.
TEST(JobsControlTest, ItLowersAgainOnlyOnceTheGamesOfTheLastTimeHaveEnded) {
  JobsControl control(15, 2, 1000);
  play(&control, {
                     {idleBut(0.10), -1, -1, 30, "raising"},
                     {idleBut(0.10), -1, -1, 30, "holding: games are starting"},
                     {idleBut(0.10), -1, -1, 60, "raising"},
                     {idleBut(0.999), 60, -1, 54, "lowering: CPU 100 % busy"},
                     {idleBut(0.999), 59, -1, 54, "lowering: CPU 100 % busy"},
                     {idleBut(0.999), 59, 800, 54, "lowering: a reply took 800 ms"},
                     {idleBut(0.999), 54, -1, 48, "lowering: CPU 100 % busy"},
                     {idleBut(0.999), 54, 800, 48, "lowering: a reply took 800 ms"},
                     {idleBut(0.999), 48, 800, 33, "lowering: a reply took 800 ms"},
                 });
  // Games that leave no results lower it too, whatever the CPU.
  control.gameFailed();
  play(&control, {{idleBut(0.50), 33, -1, 23, "lowering: a game left no results"}});
  control.gameFailed();
  play(&control, {{idleBut(0.50), 28, -1, 23, "lowering: a game left no results"},
                  {idleBut(0.50), 23, -1, 34, "raising"}});
  EXPECT_EQ(control.toJson()["lowered"], 4);
}

// Until games are seen to start well beside others, it plays no more than
// four a core; then no more than twice as many as were under way when such
// a game started.
TEST(JobsControlTest, ItGoesNoFurtherThanTwiceTheGamesSeenToStartWell) {
  JobsControl control(2, 2, 1000);
  for (int sample = 0; sample < 20; ++sample) control.update(idleBut(0.1), control.jobs(), 1000, 0);
  EXPECT_EQ(control.jobs(), 8);
  EXPECT_EQ(control.why(), "holding: twice the games at once seen to start well (0)");
  for (int sample = 0; sample < 20; ++sample) control.update(idleBut(0.1), control.jobs(), 1000, 7);
  EXPECT_EQ(control.jobs(), 14);
  control.update(idleBut(0.1), 14, 1000, 12);
  EXPECT_EQ(control.jobs(), 24);  // as many again, but no more than the 24 now allowed
  EXPECT_EQ(control.why(), "raising: CPU 10 % busy");
}

// Games that take longer a tick than the quickest did show a machine that
// runs short of something, CPU or not.
TEST(JobsControlTest, GamesThatSlowDownHoldItThenLowerIt) {
  JobsControl control(4, 2, 1000);
  const auto ended = [&control](std::vector<double> paces) {
    for (double pace : paces) control.gameEnded(2, pace);
  };
  ended({100, 104, 180});  // the median: 104
  play(&control, {{idleBut(0.1), -1, -1, 8, "raising"}});
  ended({130, 140, 150});  // 140: a third slower
  play(&control, {{idleBut(0.1), 8, -1, 8, "holding: games take 35 % longer than the quickest"}});
  ended({170, 175, 300});  // 175
  play(&control, {{idleBut(0.1), 8, -1, 6, "lowering: games take 68 % longer than the quickest"}});
  ended({101});
  play(&control, {{idleBut(0.1), 6, -1, 12, "raising"}});
  EXPECT_EQ(control.toJson()["quickest_pace_ms"], 101.0);
}

// Each game's pace is judged against the games of its own bots: a league
// whose pairs of quick samples play a tick in a fraction of a millisecond
// and whose games of a bot that waits take a hundred is not slowed by
// which of them a sample happens to hold most of.
TEST(JobsControlTest, AGamesPaceIsJudgedAgainstTheGamesOfItsOwnBots) {
  JobsControl control(4, 2, 1000);
  const auto ended = [&control](int quick, int slow, double load) {
    for (int i = 0; i < quick; ++i) control.gameEnded(2, 0.3 * load, 0, -1, "idle\ngreedy\n");
    for (int i = 0; i < slow; ++i) control.gameEnded(2, 100 * load, 0, -1, "kelvanor\nidle\n");
  };
  ended(7, 3, 1);  // the median a quick game
  play(&control, {{idleBut(0.1), -1, -1, 8, "raising"}});
  // The median a slow one, at its own quickest pace: no slower than the
  // quickest, whatever the quick games played (the league holds for its
  // starts alone).
  ended(3, 7, 1);
  play(&control, {{idleBut(0.1), 8, -1, 8, "holding: games are starting"}});
  ended(5, 5, 1.4);  // both kinds two fifths slower than their quickest
  play(&control, {{idleBut(0.1), 8, -1, 8, "holding: games take 40 % longer than the quickest"}});
  EXPECT_EQ(control.toJson()["quickest_pace_ms"], 0.3) << "the first bots seen";
}

// A game's pace tells of the games at once when it began: the league lowers
// to below that level once, however many such games end after it, and
// raises no further than it until games play at their pace again.
TEST(JobsControlTest, GamesThatSlowedDownCapItWhereTheyBegan) {
  JobsControl control(4, 2, 1000);
  control.gameEnded(2, 100, 4);
  for (int sample = 0; sample < 30; ++sample) control.update(idleBut(0.1), control.jobs(), 1000);
  ASSERT_GT(control.jobs(), 100);
  for (int sample = 0; sample < 3; ++sample) {
    control.gameEnded(2, 250, 60);  // begun at 60 at once, two and a half times as slow
    control.update(idleBut(0.1), control.jobs(), 1000);
    EXPECT_EQ(control.jobs(), 48);
    EXPECT_EQ(control.why(),
              "lowering: games take 150 % longer than the quickest (begun at 60 at once)");
  }
  for (int sample = 0; sample < 4; ++sample) control.update(idleBut(0.1), control.jobs(), 1000);
  EXPECT_EQ(control.jobs(), 60);
  EXPECT_EQ(control.why(), "holding: games slowed down at 60 at once");
  control.gameEnded(2, 101, 60);  // at its pace again: the ceiling rises
  control.update(idleBut(0.1), 60, 1000);
  EXPECT_EQ(control.toJson()["slowed_at"], 61);
}

// Slower games hold or lower it only where more games at once no longer
// play more ticks a second in all than fewer did: a lockstep game that
// waits longer for its players still plays the same game, and the games an
// hour are what the league is for.
TEST(JobsControlTest, SlowerGamesHoldItOnlyWhereMoreAtOnceNoLongerPlayMore) {
  struct Ended {
    int at_start;    // the games under way when the games that ended began
    double pace_ms;  // their pace; the quickest is 100 ms a tick
    int jobs;        // jobs() after them; -1: more than before
    const char* why;
  };
  const struct {
    const char* name;
    std::vector<Ended> samples;
    int slowed_at;  // the ceiling after them
  } cases[] = {
      {"more at once still play more, past both thresholds of pace",
       {{300, 140, -1, "raising"},
        {400, 170, -1, "raising"},
        // Only 2 % more ticks a second than at 400, at 87 % slower.
        {450, 187, 360,
         "lowering: games take 87 % longer than the quickest (begun at 450 at once)"}},
       450},
      {"more at once play fewer",
       {{300, 140, -1, "raising"},
        // 14 % fewer ticks a second than at 300.
        {350, 190, 300,
         "lowering: games begun at 350 at once played fewer ticks a second than at 300"}},
       350},
      {"more at once play about as many",
       {{300, 140, -1, "raising"},
        {350, 160, 0, "holding: games take 60 % longer than the quickest (begun at 350 at once)"}},
       350},
      {"more at once play more, but games are too slow",
       {{300, 140, -1, "raising"},
        {600, 210, 480,
         "lowering: games take 110 % longer than the quickest (begun at 600 at once)"}},
       600},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    JobsControl control(4, 2, 1000);
    control.gameEnded(2, 100, 4);  // 40 ticks a second at 4 at once
    for (int sample = 0; sample < 30 && control.jobs() < 500; ++sample) {
      control.update(idleBut(0.1), control.jobs(), 1000);
    }
    ASSERT_GE(control.jobs(), 500);
    for (const Ended& ended : one.samples) {
      SCOPED_TRACE(ended.at_start);
      // A sample for the games last started, so that this one may raise.
      if (control.why().rfind("raising", 0) == 0) {
        control.update(idleBut(0.9), control.jobs(), 1000);
      }
      const int before = control.jobs();
      for (int game = 0; game < 5; ++game) control.gameEnded(2, ended.pace_ms, ended.at_start);
      control.update(idleBut(0.9), before, 1000);
      if (ended.jobs < 0) {
        EXPECT_GT(control.jobs(), before);
      } else {
        EXPECT_EQ(control.jobs(), ended.jobs == 0 ? before : ended.jobs);
      }
      EXPECT_EQ(control.why().rfind(ended.why, 0), 0u) << control.why();
    }
    EXPECT_EQ(control.toJson()["slowed_at"], one.slowed_at);
  }
}

// Near the CPU target a raise adds a share of the games under way, and at
// it the league raises only while more at once still play more.
TEST(JobsControlTest, AtTheCpuTargetItRaisesOnlyWhileMoreAtOncePlayMore) {
  JobsControl control(4, 2, 1000);
  control.gameEnded(2, 100, 4);
  for (int sample = 0; sample < 30 && control.jobs() < 500; ++sample) {
    control.update(idleBut(0.1), control.jobs(), 1000);
  }
  ASSERT_EQ(control.jobs(), 512);
  control.update(idleBut(0.1), 512, 1000);  // the games last started
  control.update(idleBut(0.98), 512, 1000);
  EXPECT_EQ(control.jobs(), 527);  // 3 %, not the 2 that half a game a core is
  control.update(idleBut(0.992), 527, 1000);
  control.update(idleBut(0.992), 527, 1000);
  EXPECT_EQ(control.why(), "holding: CPU 99 % busy");
  for (int game = 0; game < 5; ++game) control.gameEnded(2, 110, 400);  // 100 times 4's
  control.update(idleBut(0.992), 527, 1000);
  EXPECT_EQ(control.jobs(), 542);
  EXPECT_EQ(control.why(), "raising: CPU 99 % busy");
  EXPECT_EQ(control.toJson()["most_ticks_a_second_at"], 400);
}

// On two cores it starts at two and goes up a game at a time near the
// target.
TEST(JobsControlTest, ATwoCoreMachineStartsAtTwo) {
  JobsControl control(2, 2, 1000);
  EXPECT_EQ(control.jobs(), 2);
  play(&control, {
                     {idleBut(0.05), -1, -1, 4, "raising"},
                     {idleBut(0.70), -1, -1, 4, "holding: games are starting"},
                     {idleBut(0.70), -1, -1, 5, "raising"},
                     {idleBut(1.00), -1, -1, 4, "lowering: CPU 100 % busy"},
                     {idleBut(1.00), -1, -1, 3, "lowering"},
                 });
}

}  // namespace
}  // namespace league
