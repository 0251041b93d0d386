#include "league/child_wait.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <set>

namespace league {
namespace {

// A child that ends with `code` after `seconds`.
pid_t child(unsigned seconds, int code) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (seconds > 0) ::sleep(seconds);
    ::_exit(code);
  }
  return pid;
}

void endAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

class ChildWaitTest : public ::testing::Test {
 protected:
  void SetUp() override { wakeOnChildEnd(); }
  void TearDown() override { ::signal(SIGCHLD, SIG_DFL); }
};

TEST_F(ChildWaitTest, AChildThatEndsIsTakenOutWithItsStatus) {
  const volatile std::sig_atomic_t interrupted = 0;
  const pid_t quick = child(0, 7);
  const pid_t slow = child(30, 0);
  ASSERT_GT(quick, 0);
  ASSERT_GT(slow, 0);
  std::set<int> children{quick, slow};
  const ChildEnd end = waitForChild(&children, &interrupted);
  EXPECT_EQ(end.outcome, ChildEnd::Outcome::ENDED);
  EXPECT_EQ(end.pid, quick);
  EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 7) << end.status;
  EXPECT_EQ(children, std::set<int>{slow});
  endAndReap(slow);
}

// A signal that came after the league last looked at its flag, just before
// the wait, ends the wait at once: the games still running are not waited
// for first.
TEST_F(ChildWaitTest, AnInterruptJustBeforeTheWaitEndsItWhileGamesRun) {
  const volatile std::sig_atomic_t interrupted = SIGINT;
  const pid_t slow = child(30, 0);
  ASSERT_GT(slow, 0);
  std::set<int> children{slow};
  const ChildEnd end = waitForChild(&children, &interrupted);
  EXPECT_EQ(end.outcome, ChildEnd::Outcome::INTERRUPTED);
  EXPECT_EQ(children, std::set<int>{slow});
  endAndReap(slow);
}

TEST_F(ChildWaitTest, AGameThatEndedBeforeTheInterruptIsStillTaken) {
  const volatile std::sig_atomic_t interrupted = SIGTERM;
  const pid_t quick = child(0, 0);
  ASSERT_GT(quick, 0);
  // Until it has ended, so that both are there when the wait begins.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(quick), &info, WEXITED | WNOWAIT), 0);
  std::set<int> children{quick};
  const ChildEnd end = waitForChild(&children, &interrupted);
  EXPECT_EQ(end.outcome, ChildEnd::Outcome::ENDED);
  EXPECT_EQ(end.pid, quick);
  EXPECT_TRUE(children.empty());
}

// The league's waits: the first after an interrupt is cut short, so that
// the league asks its games to end; the next waits for them.
TEST_F(ChildWaitTest, AnInterruptCutsOneWaitShortAndTheNextWaitsForTheGames) {
  const volatile std::sig_atomic_t interrupted = SIGINT;
  const pid_t game = child(30, 0);
  ASSERT_GT(game, 0);
  ChildWaiter games(&interrupted);
  games.add(game);
  EXPECT_EQ(games.wait().outcome, ChildEnd::Outcome::INTERRUPTED);
  ::kill(game, SIGTERM);
  const ChildEnd end = games.wait();
  EXPECT_EQ(end.outcome, ChildEnd::Outcome::ENDED);
  EXPECT_EQ(end.pid, game);
  EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGTERM) << end.status;
  EXPECT_TRUE(games.children().empty());
  if (end.outcome != ChildEnd::Outcome::ENDED) endAndReap(game);
}

// A wait with a time-out ends when it passes, with the game still under way
// and still waited for; one that ends first is taken with the CPU it used.
TEST_F(ChildWaitTest, AWaitWithATimeOutEndsWhenItPassesOrWhenAChildEnds) {
  const volatile std::sig_atomic_t interrupted = 0;
  const pid_t slow = child(30, 0);
  ASSERT_GT(slow, 0);
  std::set<int> children{slow};
  EXPECT_EQ(waitForChild(&children, &interrupted, 20).outcome, ChildEnd::Outcome::TIMED_OUT);
  EXPECT_EQ(waitForChild(&children, &interrupted, 0).outcome, ChildEnd::Outcome::TIMED_OUT);
  EXPECT_EQ(children, std::set<int>{slow});
  const pid_t busy = ::fork();
  if (busy == 0) {
    while (std::clock() < CLOCKS_PER_SEC / 20) {
    }
    ::_exit(0);
  }
  ASSERT_GT(busy, 0);
  children.insert(busy);
  const ChildEnd end = waitForChild(&children, &interrupted, 60 * 1000);
  EXPECT_EQ(end.outcome, ChildEnd::Outcome::ENDED);
  EXPECT_EQ(end.pid, busy);
  EXPECT_GE(end.cpu_ms, 50.0);  // what it spun for, at the least
  endAndReap(slow);
}

TEST_F(ChildWaitTest, WithNoChildLeftThereIsNothingToWaitFor) {
  const volatile std::sig_atomic_t interrupted = 0;
  std::set<int> children{123456789};
  EXPECT_EQ(waitForChild(&children, &interrupted).outcome, ChildEnd::Outcome::NONE_LEFT);
}

}  // namespace
}  // namespace league
