#include "arena/server/run_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arena/game/game_clock.h"
#include "arena/game/outbox_fake.h"
#include "arena/game/referee.h"

namespace arena {
namespace {

// Two players alone on the map, still: their vapour stays as seeded.
Referee stillGame() {
  Rules rules;
  rules.tick_limit = 100;
  rules.rainclouds = 0;
  Referee referee(rules, 3, 5);
  // The second name ends in an escape byte, so each expected line also shows that progress writes
  // it out as text.
  referee.start({{"ann", 0, 0}, {"bo\x1b", 0, 0}});
  return referee;
}

TEST(RunReportTest, ProgressIsALineEvery50TicksOrOneLineRedrawn) {
  // Off a terminal tick 1 prints nothing while ticks 0 and 50 do; on a terminal tick 1 is printed
  // too, with no line feed.
  const struct {
    bool terminal;
    int ticks;
    std::string printed;
  } cases[] = {
      {false, 0, "tick 0 of 100 | 1 ann 200.0 | 2 bo\\x1b 200.0\n"},
      {false, 1, ""},
      {false, 50, "tick 50 of 100 | 1 ann 200.0 | 2 bo\\x1b 200.0\n"},
      {true, 1, "\rtick 1 of 100 | 1 ann 200.0 | 2 bo\\x1b 200.0\033[K"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ticks) + (c.terminal ? " on a terminal" : ""));
    // Each case plays its own game up to the tick before the report exists: what is printed
    // depends on the referee's tick number, not on how often progress was called.
    Referee referee = stillGame();
    for (int tick = 0; tick < c.ticks; ++tick) referee.tick();
    std::ostringstream out;
    RunReport report(out, c.terminal);
    report.progress(referee);
    EXPECT_EQ(out.str(), c.printed);
  }
}

// Off a terminal each progress line has already ended itself, so nothing more may be printed.
TEST(RunReportTest, TheEndOfTheGameEndsTheTerminalsLine) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    std::ostringstream out;
    RunReport report(out, terminal);
    report.gameOver();
    EXPECT_EQ(out.str(), terminal ? "\n" : "");
  }
}

// Runs the clock whenever the session asks, and keeps nothing else.
class PumpingHost : public GameSession::Host {
 public:
  void logLine(const std::string&) override {}
  void ticked() override {}
  void tickRecord(const TickRecord&) override {}
  void gameOver(const std::string&, RunReport::Time) override {}
  void pumpNow() override {
    // `now` stands still during the loop; time passes only when the test sets it. The end of the
    // game is tested first, so that a finished session is not pumped again.
    while (!session->over() && session->pump(now)) {
    }
  }
  void pumpSoon() override {}

  // Null at first, since the session's constructor needs the host and so the host is built before
  // it.
  GameSession* session = nullptr;
  RunReport::Time now;
};

TEST(RunReportTest, AGameWithoutAReplayIsReportedAsSuch) {
  const RunReport::Time start{};
  Rules rules;
  rules.tick_limit = 2;
  rules.rainclouds = 3;
  auto referee = std::make_unique<Referee>(rules, 5, 32);
  referee->start({{"player", 1, 0}});
  GameSession::Seat seat;
  seat.link = 1;
  FakeOutbox outbox;
  PumpingHost host;
  GameSession session(std::move(referee), {seat}, 32, &outbox, &host);
  // Has to come before start, because pumpNow dereferences this pointer whenever the session calls
  // it.
  host.session = &session;
  // Half a second lies between the game's start and the play, which lets the checks below tell the
  // two starting points apart.
  const RunReport::Time playing_since = start + std::chrono::milliseconds(500);
  session.start(std::make_unique<LockstepClock>(std::chrono::milliseconds(1000)), playing_since);
  // A state of ticks 0 and 1, each replied to 10 ms later; then the result.
  for (int ms : {500, 510, 520}) {
    // Set before the line is handed over, so that any pumping it causes sees the same time as the
    // line.
    host.now = start + std::chrono::milliseconds(ms);
    session.line(0, "GET_STATE", host.now);
  }
  // Stops the test here if the game goes on, as the figures below are those of a finished one.
  ASSERT_TRUE(session.over());

  const std::vector<std::string> bots;
  // Filled by position, so the values must follow the order of Run's fields. The empty list of
  // bots is not indexed, because gather gets no roster.
  const RunReport::Run run{5, "runs", "", 0, start, playing_since, &bots, 700};
  const Results results = RunReport::gather(run, "tick limit", session, nullptr,
                                            start + std::chrono::milliseconds(1500));
  EXPECT_EQ(results.replay, "");
  EXPECT_EQ(results.end, "tick limit");
  EXPECT_EQ(results.ticks, 2);
  ASSERT_EQ(results.players.size(), 1u);
  EXPECT_EQ(results.players[0].rank, 1);
  EXPECT_EQ(results.players[0].commands, 4) << "NAME and three requests";
  EXPECT_FALSE(results.players[0].is_bot);
  // Three requests give two samples: 500 to 510 ms and 510 to 520 ms, both 10 ms long, which makes
  // the median 10 as well.
  EXPECT_EQ(results.players[0].latency_samples, 2u);
  EXPECT_DOUBLE_EQ(results.players[0].latency_median_ms, 10.0);
  // From the start with the seeding, and from START on.
  EXPECT_DOUBLE_EQ(results.game_wall_ms, 1500.0);
  // Two ticks in the second from 500 to 1500 ms. Counted from the game's start it would be 2 /
  // 1.5, rounded to 1.3.
  EXPECT_DOUBLE_EQ(results.ticks_per_second, 2.0);
  EXPECT_DOUBLE_EQ(results.bot_join_ms, 700.0);

  // The summary keeps the key with an empty string; the wording "not kept" belongs to the table.
  EXPECT_EQ(summaryJson(results)["replay"], "");
  EXPECT_EQ(summaryJson(results)["bot_join_ms"], 700.0);
  std::ostringstream out;
  RunReport report(out, false);
  report.print(results);
  // The line feeds at both ends make this match a whole line.
  EXPECT_NE(out.str().find("\nreplay: not kept\n"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("viewer:"), std::string::npos) << out.str();
}

// A disk that fills, as /dev/full stands for it: the summary cannot be
// kept, and the report says so.
// A full disk is /dev/full, where the system has one; the file is read as
// text, as it is written (with CR LF line ends on Windows).
TEST(RunReportTest, ASummaryThatCannotBeWrittenIsAnError) {
#ifdef _WIN32
  const bool cases[] = {false};
#else
  const bool cases[] = {false, true};
#endif
  for (bool full : cases) {
    SCOPED_TRACE(full ? "a full disk" : "room to write");
    const std::string folder =
        ::testing::TempDir() + "run-report-summary-" + (full ? "full" : "room");
    // Clears what an earlier run left: creating the link below fails if its path exists.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The link opens like a file, but what is written through it fails for want of space, so the
    // error shows up after the opening.
    if (full) std::filesystem::create_symlink("/dev/full", folder + "/summary.json");
    Results results;
    results.seed = 5;
    results.end = "tick limit";
    results.run_dir = folder;
    std::ostringstream err;
    EXPECT_EQ(RunReport::writeSummary(results, err), !full);
    if (full) {
      EXPECT_EQ(err.str(), "arena: cannot write " + folder + "/summary.json\n");
    } else {
      EXPECT_EQ(err.str(), "");
      std::ifstream in(folder + "/summary.json");
      // These iterators read characters unformatted, so spaces and line feeds are compared too.
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                summaryJson(results).dump(2) + "\n");
    }
  }
}

// What a bot that did not join left in its log is told from its end: whole
// lines only, made printable, from no more than its last 4 KiB.
TEST(RunReportTest, LastLinesOfALogAreWholeAndPrintable) {
  const std::string path = ::testing::TempDir() + "run-report-last-lines.log";
  const struct {
    std::string text;
    std::size_t count;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 5, {}},
      {"one\ntwo", 5, {"one", "two"}},
      {"1\n2\n3\n4\n5\n6\n7\n", 5, {"3", "4", "5", "6", "7"}},
      {"Traceback\n\x1b[31mboom\n", 1, {"\\x1b[31mboom"}},
      // The line that the last 4 KiB begin in is not whole.
      {std::string(5000, 'a') + "\nlast\n", 5, {"last"}},
      {"cut\n" + std::string(4090, 'b') + "\nend\n", 5, {std::string(4090, 'b'), "end"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    std::ofstream(path, std::ios::binary) << c.text;
    EXPECT_EQ(lastLines(path, c.count), c.lines);
  }
  std::remove(path.c_str());
  EXPECT_TRUE(lastLines(path, 5).empty());  // no file
}

}  // namespace
}  // namespace arena
