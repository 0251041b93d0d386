#include "arena/server/run_report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "arena/game/referee.h"

namespace arena {
namespace {

// Two players alone on the map, still: their vapour stays as seeded.
Referee stillGame() {
  Rules rules;
  rules.tick_limit = 100;
  rules.rainclouds = 0;
  Referee referee(rules, 3, 5);
  referee.start({{"ann", 0, 0}, {"bo\x1b", 0, 0}});
  return referee;
}

TEST(RunReportTest, ProgressIsALineEvery50TicksOrOneLineRedrawn) {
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
    Referee referee = stillGame();
    for (int tick = 0; tick < c.ticks; ++tick) referee.tick();
    std::ostringstream out;
    RunReport report(out, c.terminal);
    report.progress(referee);
    EXPECT_EQ(out.str(), c.printed);
  }
}

TEST(RunReportTest, TheEndOfTheGameEndsTheTerminalsLine) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    std::ostringstream out;
    RunReport report(out, terminal);
    report.gameOver();
    EXPECT_EQ(out.str(), terminal ? "\n" : "");
  }
}

}  // namespace
}  // namespace arena
