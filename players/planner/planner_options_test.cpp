/*
 * Checks the flag parser and the help text through their public functions: values that are stored,
 * arguments that are refused with their exact messages, and samples of the usage layout.
 */
#include "players/planner/planner_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvanor {
namespace players {
namespace {

TEST(PlannerOptionsTest, ReadsEveryKindOfFlag) {
  PlannerOptions options;
  // Starts as true to show that the parser clears it when --help is absent.
  bool help = true;
  std::string error;
  // Covers a whole-number option, a fractional one, and a whole value given to a fractional one.
  ASSERT_TRUE(parsePlannerOptions({"--horizon", "25", "--margin", "7.5", "--width", "4000"},
                                  &options, &help, &error))
      << error;
  EXPECT_FALSE(help);
  EXPECT_EQ(options.horizon, 25);
  EXPECT_DOUBLE_EQ(options.margin, 7.5);
  EXPECT_DOUBLE_EQ(options.width, 4000);
  EXPECT_EQ(options.targets, PlannerOptions().targets);  // the rest keep their defaults

  ASSERT_TRUE(parsePlannerOptions({"--help"}, &options, &help, &error));
  EXPECT_TRUE(help);
}

TEST(PlannerOptionsTest, RefusesWhatItCannotUse) {
  struct Case {
    std::vector<std::string> arguments;
    const char* error;
  };
  // 0 and 301 sit just outside the range of --horizon. 1e300 is finite and whole, so only the
  // upper bound stops it. In the last case each value is within its own range and only the pair is
  // refused.
  const Case cases[] = {
      {{"--fast"}, "unknown flag --fast"},
      {{"--horizon"}, "--horizon needs a value"},
      {{"--horizon", "2.5"}, "--horizon takes a whole number from 1 to 300, not '2.5'"},
      {{"--horizon", "0"}, "--horizon takes a whole number from 1 to 300, not '0'"},
      {{"--horizon", "301"}, "--horizon takes a whole number from 1 to 300, not '301'"},
      {{"--margin", "-1"}, "--margin takes a number from 0 to 1000000, not '-1'"},
      {{"--margin", "nan"}, "--margin takes a number from 0 to 1000000, not 'nan'"},
      {{"--margin", "5x"}, "--margin takes a number from 0 to 1000000, not '5x'"},
      {{"--margin", ""}, "--margin takes a number from 0 to 1000000, not ''"},
      {{"--ticks", "1e300"}, "--ticks takes a whole number from 1 to 1000000, not '1e300'"},
      {{"--soonest-arrival", "3", "--latest-arrival", "2"},
       "--latest-arrival is before --soonest-arrival"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Fresh options per case, so values stored before a failure cannot affect the next one.
    PlannerOptions options;
    bool help = false;
    std::string error;
    EXPECT_FALSE(parsePlannerOptions(c.arguments, &options, &help, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(PlannerOptionsTest, UsageNamesEveryFlagWithItsDefault) {
  const std::string usage = plannerUsage();
  // The nine spaces after N come from padding the 13 characters before them to 22.
  EXPECT_NE(usage.find("  --horizon N         ticks each course is played ahead (default 40)\n"),
            std::string::npos)
      << usage;
  // Only --danger-weight defaults to 0.25, so this checks that a fraction is printed without
  // trailing zeros.
  EXPECT_NE(usage.find("(default 0.25)\n"), std::string::npos) << usage;
  EXPECT_NE(usage.find("  --help "), std::string::npos);
}

}  // namespace
}  // namespace players
}  // namespace kelvanor
