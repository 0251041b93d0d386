/*
 * Plays a Referee by hand through short games and checks what it reports. Each test builds its own
 * referee, seats players with start() or resume(), then feeds it admissions, winds, timeouts or
 * departures, with tick() where time has to pass. The results are read back through standing(),
 * takeRecord(), endReason() and world(). Players are numbered from 0 in the order of the entrants.
 */
#include "arena/game/referee.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arena {
namespace {

// With zero rainclouds no respawn can happen either, since one needs fewer rainclouds than the
// rules ask for, so the players' clouds are the only ones.
Rules smallRules(int ticks) {
  Rules rules;
  rules.tick_limit = ticks;
  rules.rainclouds = 0;
  return rules;
}

// The 1 given to each entrant is the number of commands it sent before the start; it turns up
// again in standing().commands.
std::vector<Referee::Entrant> entrants(std::vector<std::string> names) {
  std::vector<Referee::Entrant> out;
  for (const std::string& name : names) out.push_back({name, 1, 0});
  return out;
}

TEST(RefereeTest, TheBudgetOfATickHoldsUntilTheNextTick) {
  Referee referee(smallRules(10), 1, 3);
  referee.start(entrants({"a", "b"}));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(referee.admit(0)) << i;
  // Refused calls still count: three admitted and two refused give an excess of 2 and, with the
  // entrant's 1, 6 commands.
  EXPECT_FALSE(referee.admit(0));
  EXPECT_FALSE(referee.admit(0));
  EXPECT_TRUE(referee.admit(1)) << "the budget is each player's own";
  EXPECT_EQ(referee.standing(0).excess, 2);
  EXPECT_EQ(referee.standing(0).commands, 1 + 5) << "NAME before the start counts too";
  referee.tick();
  EXPECT_TRUE(referee.admit(0));
}

TEST(RefereeTest, WindsAreRecordedByPlayerWithTheirReplies) {
  Referee referee(smallRules(10), 1, 32);
  referee.start(entrants({"a", "b"}));
  EXPECT_EQ(referee.wind(1, 3, 4, "WIND 3 4"), "OK");
  // The lowest int is written as a subtraction because 2147483648 does not fit an int. The wind
  // would cost 2 x 2147483648, far above the cloud's 200 vapour.
  EXPECT_EQ(referee.wind(0, -2147483647 - 1, 0, "WIND -2147483648 0"), "REFUSED not enough vapour");
  EXPECT_EQ(referee.wind(1, 0, 0, "WIND 0 0"), "OK");
  referee.tick();
  const TickRecord record = referee.takeRecord();
  // The refused wind is in the record too. Player 0 comes first although it sent second, and
  // player 1's two winds keep the order they came in.
  ASSERT_EQ(record.commands.size(), 3u);
  EXPECT_EQ(record.commands[0].player, 0);
  EXPECT_EQ(record.commands[1].command, "WIND 3 4");
  EXPECT_EQ(record.commands[2].command, "WIND 0 0");
  EXPECT_EQ(referee.standing(0).refused, 1);
  EXPECT_EQ(referee.standing(1).winds, 2);
  EXPECT_TRUE(referee.takeRecord().commands.empty());
}

TEST(RefereeTest, TheGameEndsAsTheRulesSay) {
  struct Case {
    const char* name;
    int players;
    int ticks;
    std::vector<int> leaving;  // players that leave before the first tick
    const char* reason;        // after one tick
  };
  // An empty reason means the game goes on. A single remaining player ends a game of two, but a
  // game that started with one plays on.
  const Case cases[] = {
      {"tick limit", 2, 1, {}, "tick limit"},
      {"one player left of two", 2, 10, {0}, "one player left"},
      {"a game of one goes on alone", 1, 10, {}, ""},
      {"no player left", 1, 10, {0}, "no player left"},
      {"two of three stay", 3, 10, {2}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Referee referee(smallRules(c.ticks), 1, 32);
    std::vector<std::string> names;
    for (int i = 0; i < c.players; ++i) names.push_back("p" + std::to_string(i));
    referee.start(entrants(names));
    for (int player : c.leaving) referee.leave(player, "disconnected");
    referee.tick();
    EXPECT_EQ(referee.endReason(), c.reason);
  }
}

TEST(RefereeTest, RanksPutThePlayersStillInAheadByVapour) {
  Referee referee(smallRules(10), 1, 32);
  referee.start(entrants({"a", "b", "c", "d"}));
  referee.leave(1, "disconnected");     // first out: last
  referee.wind(2, 10, 0, "WIND 10 0");  // costs 20 vapour
  referee.leave(3, "timed out 3 turns in a row");
  // No tick has run, so player 0 still has 200 vapour and player 2 has 200 - 2 x 10 = 180. end()
  // gives those still in the reason "game over" and leaves earlier reasons alone.
  referee.end();
  EXPECT_EQ(referee.standing(0).rank, 1);
  EXPECT_EQ(referee.standing(2).rank, 2);
  EXPECT_EQ(referee.standing(3).rank, 3);
  EXPECT_EQ(referee.standing(1).rank, 4);
  EXPECT_EQ(referee.standing(0).left, "game over");
  EXPECT_EQ(referee.standing(1).left, "disconnected");
  EXPECT_DOUBLE_EQ(referee.standing(2).vapour, 180.0);
  EXPECT_EQ(referee.playersIn(), 0);
  // The departed player's cloud drifts on without an owner.
  EXPECT_EQ(referee.world().cloudOf(1), nullptr);
}

TEST(RefereeTest, ThreeTimeOutsInARowAreOneTooMany) {
  Referee referee(smallRules(10), 1, 32);
  referee.start(entrants({"a"}));
  EXPECT_FALSE(referee.timedOut(0));
  EXPECT_FALSE(referee.timedOut(0));
  referee.asked(0);  // the run is broken
  EXPECT_FALSE(referee.timedOut(0));
  EXPECT_FALSE(referee.timedOut(0));
  EXPECT_TRUE(referee.timedOut(0));
  // asked() broke the run but not the total, which is 2 + 3 = 5.
  EXPECT_EQ(referee.standing(0).timeouts, 5);
  EXPECT_FALSE(referee.badCommand(0));
}

// A game restored at a tick goes on in the world given, with the players
// seated on their clouds; one whose cloud is no longer its own is out from
// the start.
TEST(RefereeTest, AResumedGamePlaysOnInTheWorldGiven) {
  Referee original(smallRules(10), 1, 32);
  original.start(entrants({"a", "b", "c"}));
  original.tick();
  original.tick();
  original.leave(1, "disconnected");
  Simulation world = original.world();
  // The seed differs from the original's, so a match below shows that the referee took over the
  // given world rather than seeding one.
  Referee referee(smallRules(10), 2, 32);
  referee.resume(entrants({"x", "y", "z"}), world, {0, 1, 2}, "no cloud at the tick");
  EXPECT_EQ(referee.world().tickNumber(), 2);
  EXPECT_EQ(referee.playersIn(), 2);
  EXPECT_TRUE(referee.standing(0).in);
  EXPECT_EQ(referee.standing(0).name, "x");
  EXPECT_EQ(referee.standing(0).commands, 1) << "what it sent before the start";
  EXPECT_FALSE(referee.standing(1).in);
  EXPECT_EQ(referee.standing(1).left, "no cloud at the tick");
  EXPECT_EQ(referee.standing(1).left_tick, 2);
  EXPECT_EQ(referee.standing(1).rank, 3);
  EXPECT_EQ(referee.endReason(), "");
  // It ticks as the world it was given does.
  referee.tick();
  world.tick();
  ASSERT_EQ(referee.world().clouds().size(), world.clouds().size());
  for (std::size_t i = 0; i < world.clouds().size(); ++i) {
    EXPECT_EQ(referee.world().clouds()[i].x, world.clouds()[i].x) << i;
    EXPECT_EQ(referee.world().clouds()[i].vapour, world.clouds()[i].vapour) << i;
  }
}

}  // namespace
}  // namespace arena
