/*
 * Runs argument lists through parseOptions and checks the fields or the error that come back. One
 * test sets the flags to values other than their defaults, one passes no flags and also searches
 * the usage text, and one feeds in lists that must fail.
 */
#include "arena/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arena {
namespace {

// Puts a program name in front, as main would receive it. Unlike main's argv, the array has no
// null after the last argument, so parseOptions has to stop at argc.
bool parse(std::vector<const char*> args, Options* options, std::string* error) {
  args.insert(args.begin(), "arena");
  return parseOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(OptionsTest, ReadsEveryFlag) {
  Options options;
  std::string error;
  // The seed is 2^64 - 1, the largest a uint64 holds, so parsing through a signed type would fail
  // here. Port 0 must be accepted, and the repeated --bot must add a second player even though the
  // command is the same.
  ASSERT_TRUE(parse({"--seed",         "18446744073709551615",
                     "--host",         "127.0.0.2",
                     "--port",         "0",
                     "--clock",        "lockstep",
                     "--rate",         "20",
                     "--turn-timeout", "250",
                     "--ticks",        "50",
                     "--rainclouds",   "5",
                     "--width",        "1600",
                     "--height",       "900",
                     "--bot",          "./kelvanor",
                     "--bot",          "./kelvanor",
                     "--wait",         "1",
                     "--join-timeout", "3000",
                     "--out",          "runs"},
                    &options, &error))
      << error;
  EXPECT_TRUE(options.has_seed);
  EXPECT_EQ(options.seed, 18446744073709551615ull);
  EXPECT_EQ(options.host, "127.0.0.2");
  EXPECT_EQ(options.port, 0);
  EXPECT_EQ(options.clock, ClockMode::LOCKSTEP);
  EXPECT_EQ(options.rate, 20);
  EXPECT_EQ(options.turn_timeout_ms, 250);
  EXPECT_EQ(options.ticks, 50);
  EXPECT_EQ(options.rainclouds, 5);
  EXPECT_EQ(options.width, 1600);
  EXPECT_EQ(options.height, 900);
  EXPECT_EQ(options.bots, (std::vector<std::string>{"./kelvanor", "./kelvanor"}));
  EXPECT_EQ(options.wait, 1);
  EXPECT_EQ(options.join_timeout_ms, 3000);
  EXPECT_EQ(options.out, "runs");
}

TEST(OptionsTest, DefaultsAreTheDocumentedOnes) {
  Options options;
  std::string error;
  ASSERT_TRUE(parse({}, &options, &error));
  EXPECT_FALSE(options.has_seed);
  EXPECT_EQ(options.port, 1986);
  EXPECT_EQ(options.clock, ClockMode::REALTIME);
  EXPECT_EQ(options.rate, 10);
  EXPECT_EQ(options.ticks, 300);
  EXPECT_EQ(options.width, 800);
  EXPECT_EQ(options.height, 600);
  const std::string text = usage();
  // Looks for the flag names alone, so the wording of the help can change freely.
  for (const char* flag :
       {"--seed", "--host", "--port", "--clock", "--rate", "--turn-timeout", "--ticks",
        "--rainclouds", "--width", "--height", "--bot", "--wait", "--join-timeout", "--out",
        "--help"}) {
    EXPECT_NE(text.find(flag), std::string::npos) << flag;
  }
}

TEST(OptionsTest, RejectsBadFlagsAndValues) {
  // 65536 is one past the largest 16-bit port, "1e3" starts with a digit but is not a plain
  // integer, and the lone "--ticks" lacks its value.
  const std::vector<std::vector<const char*>> rejected = {
      {"--seed", "-1"},      {"--seed", "x"}, {"--port", "65536"}, {"--port", "-1"},
      {"--clock", "fast"},   {"--rate", "0"}, {"--ticks", "1e3"},  {"--wait", ""},
      {"--frobnicate", "1"}, {"--ticks"},     {"stray"},           {"--width", "99"},
      {"--height", "1000001"},
  };
  for (const auto& args : rejected) {
    // Reads the first argument, so a row must not be empty.
    SCOPED_TRACE(args[0]);
    // Fresh for each row, so an earlier row's message cannot satisfy the error check.
    Options options;
    std::string error;
    EXPECT_FALSE(parse(args, &options, &error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace arena
