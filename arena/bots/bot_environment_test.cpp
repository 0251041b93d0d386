/*
 * Pins down, by exact comparison, how a bot's environment is merged from inherited and given
 * entries, and the text of the clock entry. Order counts too: inherited entries keep theirs, and
 * given ones follow at the end, even when they replace one.
 */
#include "arena/bots/bot_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arena {
namespace {

TEST(BotEnvironmentTest, GivenEntriesTakeThePlaceOfThoseOfTheirName) {
  // Ends in a null, as environ does. KELVANOR_CLOCKS would be lost if names were matched by
  // prefix, and "=odd" shows that an inherited entry with an empty name stays, while a given "=v"
  // is dropped.
  const char* const own[] = {"PATH=/usr/bin", "KELVANOR_CLOCK=realtime",
                             "HOME=/root",    "KELVANOR_CLOCKS=x",
                             "=odd",          nullptr};
  // A name given twice keeps its first place but takes its last value: A=1, B=2, A=3 yields A=3,
  // B=2.
  const struct {
    const char* what;
    std::vector<std::string> given;
    std::vector<std::string> expected;
  } cases[] = {
      {"nothing given",
       {},
       {"PATH=/usr/bin", "KELVANOR_CLOCK=realtime", "HOME=/root", "KELVANOR_CLOCKS=x", "=odd"}},
      {"one in place of its name, not of a longer one",
       {"KELVANOR_CLOCK=lockstep"},
       {"PATH=/usr/bin", "HOME=/root", "KELVANOR_CLOCKS=x", "=odd", "KELVANOR_CLOCK=lockstep"}},
      {"a new name",
       {"A=1"},
       {"PATH=/usr/bin", "KELVANOR_CLOCK=realtime", "HOME=/root", "KELVANOR_CLOCKS=x", "=odd",
        "A=1"}},
      {"an empty value",
       {"HOME="},
       {"PATH=/usr/bin", "KELVANOR_CLOCK=realtime", "KELVANOR_CLOCKS=x", "=odd", "HOME="}},
      {"the last of a name given twice",
       {"A=1", "B=2", "A=3"},
       {"PATH=/usr/bin", "KELVANOR_CLOCK=realtime", "HOME=/root", "KELVANOR_CLOCKS=x", "=odd",
        "A=3", "B=2"}},
      {"names differ in case",
       {"home=/x"},
       {"PATH=/usr/bin", "KELVANOR_CLOCK=realtime", "HOME=/root", "KELVANOR_CLOCKS=x", "=odd",
        "home=/x"}},
      {"entries that name nothing are left out",
       {"NOEQUALS", "=v", ""},
       {"PATH=/usr/bin", "KELVANOR_CLOCK=realtime", "HOME=/root", "KELVANOR_CLOCKS=x", "=odd"}},
  };
  for (const auto& row : cases) {
    // Every row shares one expectation, so the trace tells which row failed.
    SCOPED_TRACE(row.what);
    EXPECT_EQ(environmentWith(own, row.given), row.expected);
  }
  // A null list counts as an empty environment.
  EXPECT_EQ(environmentWith(nullptr, {"A=1"}), std::vector<std::string>{"A=1"});
}

TEST(BotEnvironmentTest, TheClockEntryNamesTheClock) {
  EXPECT_EQ(clockEntry("lockstep"), "KELVANOR_CLOCK=lockstep");
  EXPECT_EQ(clockEntry("realtime"), "KELVANOR_CLOCK=realtime");
}

}  // namespace
}  // namespace arena
