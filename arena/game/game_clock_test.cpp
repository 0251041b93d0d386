/*
 * Drives both clocks with made-up times counted from kStart, so nothing sleeps and the results do
 * not depend on the machine's speed. Each test starts a clock, feeds it requests and checks what
 * poll() finds due.
 */
#include "arena/game/game_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace arena {
namespace {

using std::chrono::milliseconds;
using Time = GameClock::Time;

// An hour past the epoch, so that a due time left at its default by start() would lie in the past
// and show.
const Time kStart = Time() + std::chrono::hours(1);

TEST(RealtimeClockTest, TicksEveryPeriodAndAnswersAtOnce) {
  // A rate of 10 gives 1000000 / 10 = 100000 microseconds, a tick every 100 ms.
  RealtimeClock clock(10);
  clock.start(kStart, {0, 1});
  EXPECT_TRUE(clock.request(0));
  EXPECT_EQ(clock.pending(0), 0);
  EXPECT_EQ(clock.wakeAt(), kStart + milliseconds(100));
  EXPECT_FALSE(clock.poll(kStart + milliseconds(99)).tick);
  EXPECT_TRUE(clock.poll(kStart + milliseconds(100)).tick);
  // A late tick leaves the next one where it was due.
  EXPECT_FALSE(clock.poll(kStart + milliseconds(150)).tick);
  // The tick due at 200 ms is taken 50 ms late, yet the next one is due at 300, not 350.
  EXPECT_TRUE(clock.poll(kStart + milliseconds(250)).tick);
  EXPECT_EQ(clock.wakeAt(), kStart + milliseconds(300));
}

TEST(LockstepClockTest, ARoundClosesWhenEveryPlayerHasAsked) {
  LockstepClock clock(milliseconds(1000));
  clock.start(kStart, {0, 1});
  EXPECT_FALSE(clock.request(0));
  GameClock::Due due = clock.poll(kStart + milliseconds(10));
  EXPECT_FALSE(due.tick);
  EXPECT_TRUE(due.serve.empty());
  clock.request(1);
  due = clock.poll(kStart + milliseconds(20));
  EXPECT_FALSE(due.tick) << "the first round answers with the world as seeded";
  EXPECT_EQ(due.serve, (std::vector<int>{0, 1}));
  // Asked in the order 1, 0 but served as 0, 1: the clock's map walks the players by number.
  clock.request(1);
  clock.request(0);
  due = clock.poll(kStart + milliseconds(30));
  EXPECT_TRUE(due.tick);
  EXPECT_EQ(due.serve, (std::vector<int>{0, 1}));
  EXPECT_TRUE(due.timed_out.empty());
}

TEST(LockstepClockTest, RequestsMadeAheadAreEachAnswered) {
  LockstepClock clock(milliseconds(1000));
  clock.start(kStart, {0, 1});
  for (int i = 0; i < 3; ++i) clock.request(0);  // three turns ahead
  EXPECT_EQ(clock.pending(0), 3);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Player 1 asks afresh in each round and so closes it, while player 0 lives on its three early
    // requests.
    clock.request(1);
    const GameClock::Due due = clock.poll(kStart + milliseconds(10 * (round + 1)));
    EXPECT_EQ(due.serve, (std::vector<int>{0, 1}));
    EXPECT_TRUE(due.timed_out.empty());
  }
  EXPECT_EQ(clock.pending(0), 0);
  // With nothing asked, the round waits for the time-out.
  EXPECT_TRUE(clock.poll(kStart + milliseconds(40)).serve.empty());
}

TEST(LockstepClockTest, TheTurnTimeOutClosesTheRoundWithoutTheSilent) {
  LockstepClock clock(milliseconds(200));
  clock.start(kStart, {0, 1, 2});
  clock.request(1);
  // One request among three players cannot close the round, so it stays open until exactly 200 ms.
  EXPECT_TRUE(clock.poll(kStart + milliseconds(199)).serve.empty());
  GameClock::Due due = clock.poll(kStart + milliseconds(200));
  EXPECT_EQ(due.serve, (std::vector<int>{1}));
  EXPECT_EQ(due.timed_out, (std::vector<int>{0, 2}));
  // The round closed at 200 ms, and the next time-out of 200 ms runs from there.
  EXPECT_EQ(clock.wakeAt(), kStart + milliseconds(400));
  // A player that left is waited for no more.
  clock.leave(0);
  clock.leave(2);
  clock.request(1);
  // With 0 and 2 gone, player 1's request alone closes the round at 210 ms, long before the
  // deadline at 400.
  due = clock.poll(kStart + milliseconds(210));
  EXPECT_TRUE(due.tick);
  EXPECT_EQ(due.serve, (std::vector<int>{1}));
  EXPECT_EQ(clock.pending(0), 0);
  // A player still in gets false here too, so it is the pending count that shows the request was
  // dropped.
  EXPECT_FALSE(clock.request(0));
  EXPECT_EQ(clock.pending(0), 0) << "a request of a player out of the game counts for nothing";
}

}  // namespace
}  // namespace arena
