/*
 * Checks parsing and league checking through their results and exact messages, starting no game
 * and reading no file. A helper builds the argument array that parseFlags expects; each case then
 * gets fresh Flags, because bots and `given` pile up across calls. Leagues that parse well but
 * cannot be played go on to checkLeague, whose text is caught in a string stream.
 */
#include "league/flags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace league {
namespace {

// argv of `league run` followed by `args`.
bool parse(std::vector<std::string> args, Flags* flags, std::string* error) {
  // Fills the two places that parseFlags skips. It has to come before the pointers are taken,
  // since inserting may move the strings.
  args.insert(args.begin(), {"league", "run"});
  std::vector<char*> argv;
  // The pointers lead into `args`, this function's own copy, which outlives the call below.
  for (std::string& arg : args) argv.push_back(arg.data());
  return parseFlags(static_cast<int>(argv.size()), argv.data(), flags, error);
}

TEST(FlagsTest, TheLeagueAndTheRunTakeTheirOwnFlags) {
  Flags flags;
  std::string error;
  ASSERT_TRUE(parse({"--bot", "a=x",          "--bot",    "b=y z",  "--games", "8",      "--seed",
                     "7",     "--clock",      "realtime", "--elo1", "5",       "--jobs", "3",
                     "--pin", "--no-replays", "--shard",  "1/2",    "--out",   "dir"},
                    &flags, &error))
      << error;
  ASSERT_EQ(flags.league.bots.size(), 2u);
  // The command keeps its space: "b=y z" is one argument, as a shell would pass it when quoted.
  EXPECT_EQ(flags.league.bots[1].command, "y z");
  EXPECT_EQ(flags.league.games, 8);
  EXPECT_EQ(flags.league.seed, 7u);
  EXPECT_TRUE(flags.has_seed);
  EXPECT_EQ(flags.league.clock, "realtime");
  EXPECT_EQ(flags.league.elo1, 5);
  EXPECT_EQ(flags.run.jobs, 3);
  EXPECT_TRUE(flags.run.pin);
  EXPECT_FALSE(flags.run.keep_replays);
  EXPECT_EQ(flags.run.shard, "1/2");
  EXPECT_EQ(flags.run.out, "dir");
  EXPECT_EQ(flags.given.count("--elo1"), 1u);
  // --elo0 has a value in the settings all the same; `given` holds only what was typed.
  EXPECT_EQ(flags.given.count("--elo0"), 0u);
}

TEST(FlagsTest, JobsAreAutoUnlessANumberIsGiven) {
  const struct {
    std::vector<std::string> args;
    int jobs;  // 0: auto
  } cases[] = {
      {{}, 0},
      {{"--jobs", "auto"}, 0},
      {{"--jobs", "7"}, 7},
      {{"--jobs", "7", "--jobs", "auto"}, 0},  // the last one given
  };
  // The last case repeats the flag: 7 is stored first and auto then sets it back to 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "none" : c.args.back());
    Flags flags;
    std::string error;
    ASSERT_TRUE(parse(c.args, &flags, &error)) << error;
    EXPECT_EQ(flags.run.jobs, c.jobs);
  }
}

TEST(FlagsTest, BadFlagsAreNamed) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--colour", "red"}, "unknown flag --colour"},
      {{"--bot"}, "missing value for --bot"},
      {{"--games", "0"}, "bad value for --games: 0 (a whole number from 1 to 1000000)"},
      {{"--jobs", "4097"}, "bad value for --jobs: 4097 (auto, or a whole number from 1 to 4096)"},
      {{"--jobs", "many"}, "bad value for --jobs: many (auto, or a whole number from 1 to 4096)"},
      {{"--pin", "--ticks", "x"}, "bad value for --ticks: x (a whole number from 1 to 100000000)"},
  };
  // Whole messages are compared, ranges included, so altering a limit or its wording shows up
  // here. In the last case --pin must not take --ticks as its value, or the complaint would be
  // about another flag.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    Flags flags;
    std::string error;
    EXPECT_FALSE(parse(c.args, &flags, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(FlagsTest, ALeagueThatCannotBePlayedIsRefused) {
  const struct {
    std::vector<std::string> args;
    bool ab;
    const char* starts;  // what checkLeague says first
  } cases[] = {
      {{"--bot", "a=x"}, false, "league: give at least 2 bots, as --bot NAME=CMD; see league --help\n"},
      {{"--bot", "a=x", "--bot", "a=y"}, false, "league: two bots are called a\n"},
      // Bytes that are no UTF-8, in a name and in a command.
      {{"--bot", "a=x", "--bot", "b\xff=y"},
       false,
       "league: bot 2 (b\\xff) is not UTF-8: give its name and command in UTF-8\n"},
      {{"--bot", "a=x\xc3(", "--bot", "b=y"},
       false,
       "league: bot 1 (a) is not UTF-8: give its name and command in UTF-8\n"},
      {{"--bot", "a=x", "--bot", "b=y", "--bot", "c=z"},
       true,
       "league: ab plays two bots, A and B, two a game; see league --help\n"},
      {{"--bot", "a=x", "--bot", "b=y", "--elo1", "0"},
       true,
       "league: --elo1 must be above --elo0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.starts);
    Flags flags;
    std::string error;
    // Every case must parse, which proves that the refusal comes from checkLeague and not from a
    // single bad value.
    ASSERT_TRUE(parse(c.args, &flags, &error)) << error;
    // Set by hand because the helper passes "run" and parseFlags does not look at the command's
    // name.
    flags.league.ab = c.ab;
    std::ostringstream err;
    EXPECT_EQ(checkLeague(flags, err), 2);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(err.str().rfind(c.starts, 0), 0u) << err.str();
    // One line, not the usage.
    const std::string said = err.str();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
  Flags flags;
  std::string error;
  ASSERT_TRUE(parse({"--bot", "a=x", "--bot", "b=y"}, &flags, &error));
  std::ostringstream err;
  // The counterpart of the cases above: two distinct bots with defaults for the rest are accepted,
  // and nothing is printed.
  EXPECT_EQ(checkLeague(flags, err), 0);
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace league
