/*
 * Checks parseOptions and the functions that depend on its result by running whole command lines
 * through one helper and comparing the fields or the error text. Most cases sit in tables, and a
 * loop parses each row into a fresh Options, so that nothing stored by one row can change the
 * result of the next. Limits are tested from both sides where it matters: the largest value that
 * passes and the first one that does not. Several tests depend on the exact wording of errors and
 * help, so a reworded message has to be changed here too.
 */
#include "arena/server/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arena/game/protocol.h"
#include "arena/replay/replay.h"

namespace arena {
namespace {

// parseOptions skips argv[0] as the program's name, so one is put in front; without it the first
// flag of every test would be ignored. The vector is taken by value, which keeps that insertion
// out of the callers' tables.
bool parse(std::vector<const char*> args, Options* options, std::string* error) {
  args.insert(args.begin(), "arena");
  return parseOptions(static_cast<int>(args.size()), args.data(), options, error);
}

// The values given here all differ from the defaults, so a flag that is accepted but not stored
// makes its check fail. The world has to be servable too: 5 clouds, 2 bots and 1 player by hand
// are 8 clouds, and 1600 x 900 holds 360.
TEST(OptionsTest, ReadsEveryFlag) {
  Options options;
  std::string error;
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
                     "--max-unnamed",  "100000",
                     "--name-timeout", "1",
                     "--max-commands", "7",
                     "--max-output",   "0",
                     "--replay-output-tick", "12",
                     "--replay-output-game", "0",
                     "--out",          "runs",
                     "--live",         "8080",
                     "--keyframe-every", "7",
                     "--bot-memory",   "512MiB",
                     "--bot-processes", "0",
                     "--bot-cpus",     "0.5",
                     "--bot-written",  "4096",
                     "--bot-linger",   "2000",
                     "--cgroups",      "off",
                     "--sandbox",      "on",
                     "--no-replay",    "--version"},
                    &options, &error))
      << error;
  EXPECT_TRUE(options.has_seed);
  // The largest 64-bit seed, which would be lost if it passed through a signed number on the way.
  EXPECT_EQ(options.seed, 18446744073709551615ull);
  EXPECT_EQ(options.host, "127.0.0.2");
  // 0 is the lowest port accepted, and it must replace the default instead of being taken for "not
  // given".
  EXPECT_EQ(options.port, 0);
  EXPECT_EQ(options.clock, ClockMode::LOCKSTEP);
  EXPECT_EQ(options.rate, 20);
  EXPECT_EQ(options.turn_timeout_ms, 250);
  EXPECT_EQ(options.ticks, 50);
  EXPECT_EQ(options.rainclouds, 5);
  EXPECT_EQ(options.width, 1600);
  EXPECT_EQ(options.height, 900);
  // Two equal commands are two players: repeated bots are kept, in the order given.
  EXPECT_EQ(options.bots, (std::vector<std::string>{"./kelvanor", "./kelvanor"}));
  EXPECT_EQ(options.wait, 1);
  EXPECT_EQ(options.join_timeout_ms, 3000);
  EXPECT_EQ(options.max_unnamed, 100000);
  EXPECT_EQ(options.name_timeout_ms, 1);
  EXPECT_EQ(options.max_commands, 7);
  EXPECT_EQ(options.max_output_bytes, 0u);
  EXPECT_EQ(options.replay_output_tick_bytes, 12u);
  EXPECT_EQ(options.replay_output_game_bytes, 0u);
  EXPECT_EQ(options.out, "runs");
  EXPECT_EQ(options.live_port, 8080);
  EXPECT_EQ(options.keyframe_every, 7);
  // 512 shifted by 20 is 536870912, so MiB is read as 1024 x 1024 bytes.
  EXPECT_EQ(options.confinement.limits.memory_bytes, 512u << 20);
  EXPECT_EQ(options.confinement.limits.processes, 0);
  EXPECT_DOUBLE_EQ(options.confinement.limits.cpus, 0.5);
  EXPECT_EQ(options.confinement.limits.written_bytes, 4096u);
  EXPECT_EQ(options.confinement.end_grace_ms, 2000);
  EXPECT_EQ(options.confinement.cgroups, Use::OFF);
  EXPECT_EQ(options.confinement.sandbox, Use::ON);
  // --no-replay stands directly before --version in the arguments, so these two checks also show
  // that it takes no value; otherwise it would have swallowed --version.
  EXPECT_FALSE(options.keep_replay);
  EXPECT_TRUE(options.version);
}

TEST(OptionsTest, DefaultsAreTheDocumentedOnes) {
  Options options;
  std::string error;
  // With no flags the loop does not run at all, but the final checks do, so this also shows that
  // the default world and network are accepted: 30 clouds where 800 x 600 holds 120.
  ASSERT_TRUE(parse({}, &options, &error));
  EXPECT_FALSE(options.has_seed);
  EXPECT_EQ(options.port, 1986);
  EXPECT_EQ(options.clock, ClockMode::REALTIME);
  EXPECT_EQ(options.rate, 10);
  EXPECT_EQ(options.ticks, 300);
  EXPECT_EQ(options.width, 800);
  EXPECT_EQ(options.height, 600);
  EXPECT_EQ(options.max_unnamed, 64);
  EXPECT_EQ(options.name_timeout_ms, 5000);
  EXPECT_EQ(options.max_commands, 32);
  EXPECT_EQ(options.max_output_bytes, 4194304u);
  EXPECT_EQ(options.replay_output_tick_bytes, 4096u);
  EXPECT_EQ(options.replay_output_game_bytes, 262144u);
  EXPECT_TRUE(options.keep_replay);
  EXPECT_EQ(options.live_port, -1);
  EXPECT_EQ(options.keyframe_every, 10);
  // The default in Options is a number of its own, so this check is what keeps it equal to the
  // replay's constant.
  EXPECT_EQ(options.keyframe_every, kDefaultKeyframeEvery);  // the replay's own
  EXPECT_EQ(options.from, "");
  EXPECT_EQ(options.from_tick, 0);
  // 1 shifted by 30 is 1073741824 bytes, the 1GiB that the help text shows.
  EXPECT_EQ(options.confinement.limits.memory_bytes, 1u << 30);
  EXPECT_EQ(options.confinement.limits.processes, 64);
  EXPECT_DOUBLE_EQ(options.confinement.limits.cpus, 1.0);
  EXPECT_EQ(options.confinement.limits.written_bytes, 1u << 30);
  EXPECT_EQ(options.confinement.end_grace_ms, 300);
  EXPECT_EQ(options.confinement.cgroups, Use::AUTO);
  EXPECT_EQ(options.confinement.sandbox, Use::AUTO);
  EXPECT_FALSE(options.version);
  const std::string text = usage();
  for (const char* flag :
       {"--seed", "--host", "--port", "--clock", "--rate", "--turn-timeout", "--ticks",
        "--rainclouds", "--width", "--height", "--bot", "--wait", "--join-timeout", "--max-unnamed",
        "--name-timeout", "--max-commands", "--max-output", "--out", "--no-replay", "--live",
        "--keyframe-every", "--replay-output-tick", "--replay-output-game", "--from", "--tick",
        "--bot-memory", "--bot-processes", "--bot-cpus", "--bot-written", "--bot-linger",
        "--cgroups", "--sandbox", "--version", "--help"}) {
    EXPECT_NE(text.find(flag), std::string::npos) << flag;
  }
  // The new limits show their defaults on their own lines.
  for (const char* line : {"--max-unnamed N    connections allowed to wait for their NAME at "
                           "once (default 64)\n",
                           "--name-timeout MS  longest wait for a connection's NAME (default "
                           "5000)\n",
                           "--max-commands N   commands besides GET_STATE one player may send "
                           "in a tick\n                     (default 32)\n",
                           "port, printed) that every page opened follows (default off)\n",
                           "keyframe and at most K - 1 changes (default 10)\n",
                           "the rest is counted and cut (default 4096)\n",
                           "the same in a whole game (default 262144)\n",
                           "--tick N           with --from: the tick to start from (default 0)\n"}) {
    // The pieces include line breaks and indentation, so wrapping the help text differently fails
    // here even when the words stay the same.
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST(OptionsTest, RejectsBadFlagsAndValues) {
  // Each row is wrong in one way only: a value just outside its range, text that is not a plain
  // number, an unknown word or flag, or a flag with no value after it. 1099511627777 is one more
  // than 1 << 40, and 1073741825 one more than 1 << 30.
  const std::vector<std::vector<const char*>> rejected = {
      {"--seed", "-1"},
      {"--seed", "x"},
      {"--port", "65536"},
      {"--port", "-1"},
      {"--clock", "fast"},
      {"--rate", "0"},
      {"--ticks", "1e3"},
      {"--wait", ""},
      {"--frobnicate", "1"},
      {"--ticks"},
      {"stray"},
      {"--width", "99"},
      {"--height", "1000001"},
      {"--max-unnamed", "0"},
      {"--max-output", "-1"},
      {"--max-output", "1099511627777"},
      {"--keyframe-every", "0"},
      {"--keyframe-every", "100001"},
      {"--replay-output-tick", "-1"},
      {"--replay-output-tick", "1073741825"},
      {"--replay-output-game", "1099511627777"},
      {"--replay-output-game", "4k"},
      {"--max-unnamed", "100001"},
      {"--name-timeout", "0"},
      {"--name-timeout", "3600001"},
      {"--max-commands", "0"},
      {"--max-commands", "100001"},
      {"--max-commands", "8x"},
      {"--live", "65536"},
      {"--live", "-1"},
      {"--live", "off"},
      {"--live"},
      {"--bot-memory", "1GB"},
      {"--bot-memory", "-1"},
      {"--bot-memory", "2048PiB"},
      {"--bot-processes", "-1"},
      {"--bot-processes", "1000001"},
      {"--bot-cpus", "1.5.0"},
      {"--bot-cpus", "-1"},
      {"--bot-written", "1 MiB"},
      {"--bot-linger", "3600001"},
      {"--cgroups", "yes"},
      {"--sandbox", "maybe"},
      {"--sandbox"},
  };

  for (const auto& args : rejected) {
    SCOPED_TRACE(args[0]);
    // A refused parse may already have stored something, so each row starts from the defaults.
    Options options;
    std::string error;
    EXPECT_FALSE(parse(args, &options, &error));
    // A refusal without a message would leave the user with no reason, so the error must be set
    // too. Its wording is checked in the other tests.
    EXPECT_FALSE(error.empty());
  }
}

TEST(OptionsTest, ReadsWhereTheGameIsPlayed) {
  const struct {
    const char* value;
    NetworkMode mode;
  } modes[] = {{"auto", NetworkMode::AUTO}, {"own", NetworkMode::OWN}, {"machine", NetworkMode::MACHINE}};
  for (const auto& c : modes) {
    SCOPED_TRACE(c.value);
    Options options;
    std::string error;
    // The "own" row passes because nothing here needs the machine's network: there is no --wait or
    // --live, and the default host begins with "127.".
    ASSERT_TRUE(parse({"--network", c.value, "--bot", "a"}, &options, &error)) << error;
    EXPECT_EQ(options.network, c.mode);
  }
  EXPECT_EQ(Options().network, NetworkMode::AUTO);
  EXPECT_FALSE(Options().bots_must_join);  // a league's game goes on without a bot
  EXPECT_NE(usage().find("--network MODE"), std::string::npos);
  // The first row fails on the value itself. The other three have a valid mode and fail only in
  // the check after the loop, one for each flag that an own network cannot go with; --live has a
  // different ending because it is a browser that would be shut out.
  const struct {
    std::vector<const char*> flags;
    std::string error;
  } rejected[] = {
      {{"--network", "host"}, "bad value for --network: host"},
      {{"--network", "own", "--wait", "1"},
       "--network own cannot go with --wait 1: no player outside the arena could reach it"},
      {{"--network", "own", "--host", "0.0.0.0"},
       "--network own cannot go with --host 0.0.0.0: no player outside the arena could reach it"},
      {{"--network", "own", "--live", "8080"},
       "--network own cannot go with --live: a browser could not reach the live view's page"},
  };
  for (const auto& c : rejected) {
    SCOPED_TRACE(c.error);
    Options options;
    std::string error;
    EXPECT_FALSE(parse(c.flags, &options, &error));
    // The whole message is compared, which also fixes how the need is written: --wait and --host
    // with their values, --live without its port.
    EXPECT_EQ(error, c.error);
  }
}

TEST(OptionsTest, StartsFromATickOfAReplay) {
  Options options;
  std::string error;
  // --wait and --clock are no part of what the replay decides, so they may go with --from.
  ASSERT_TRUE(parse({"--from", "runs/seed-3/replay-3.jsonl.gz", "--tick", "57", "--bot", "./a",
                     "--wait", "1", "--clock", "lockstep"},
                    &options, &error))
      << error;
  EXPECT_EQ(options.from, "runs/seed-3/replay-3.jsonl.gz");
  EXPECT_EQ(options.from_tick, 57);

  // `error` is only the beginning or a part of the message, because the refusals go on to explain
  // themselves.
  struct Rejected {
    std::vector<const char*> args;
    const char* error;
  };
  // The rows fail at two stages. Bad values of --tick and --from stop the loop at once; a --tick
  // without --from, and world flags beside --from, are found only when all arguments are read.
  const Rejected rejected[] = {
      {{"--tick", "5"}, "--tick needs --from REPLAY"},
      {{"--from", "r.jsonl.gz", "--tick", "-1"}, "bad value for --tick: -1"},
      {{"--from", "r.jsonl.gz", "--tick", "x"}, "bad value for --tick: x"},
      {{"--from", ""}, "bad value for --from"},
      {{"--from", "r.jsonl.gz", "--seed", "4"}, "--seed cannot go with --from"},
      // The replay decides the world, whatever the order of the flags.
      {{"--ticks", "40", "--from", "r.jsonl.gz"}, "--ticks cannot go with --from"},
      {{"--from", "r.jsonl.gz", "--rainclouds", "4"}, "--rainclouds cannot go with --from"},
      {{"--from", "r.jsonl.gz", "--width", "900"}, "--width cannot go with --from"},
  };
  for (const Rejected& r : rejected) {
    SCOPED_TRACE(r.error);
    // The outer `options` would not do here: its `from` is already set, and with that "--tick 5"
    // alone would be accepted.
    Options refused;
    std::string why;
    EXPECT_FALSE(parse(r.args, &refused, &why));
    EXPECT_NE(why.find(r.error), std::string::npos) << why;
  }
}

// One world and its verdict. The parts are looked for separately in the error, so a case can check
// the numbers without repeating the full sentence.
struct WorldCase {
  const char* name;
  std::vector<const char*> args;
  // Empty when the world is accepted; otherwise what the error must say.
  std::vector<const char*> error_parts;
};

TEST(OptionsTest, RefusesWorldsTheArenaCannotServe) {
  // At 4000 square units per cloud, 10000 x 8000 holds exactly 20000, the most the arena serves,
  // so that case touches both limits at once. A plane of 1000000 x 1000000 has room for far more,
  // which leaves the fixed limit as the only reason to refuse. 30000 clouds on the default plane
  // break both limits and must be told of the fixed one. The smallest plane, 100 x 100, gives 2.5
  // and so holds 2, and players alone can overfill it.
  const std::vector<WorldCase> cases = {
      {"the most clouds, on a plane that holds them",
       {"--rainclouds", "20000", "--width", "10000", "--height", "8000"},
       {}},
      {"one cloud more than the arena serves",
       {"--rainclouds", "20001", "--width", "1000000", "--height", "1000000"},
       {"--rainclouds 20001 is more than the arena serves", "at most 20000 clouds",
        "players included"}},
      {"the players count among the most clouds",
       {"--rainclouds", "19999", "--wait", "1", "--bot", "./kelvanor", "--width", "1000000",
        "--height", "1000000"},
       {"--rainclouds 19999 with 2 players is more than", "at most 20000 clouds"}},
      {"far too many clouds on the default plane",
       {"--rainclouds", "30000"},
       {"--rainclouds 30000 is more than the arena serves", "at most 20000 clouds"}},
      {"the default plane, full", {"--rainclouds", "120"}, {}},
      {"the default plane, full with players",
       {"--rainclouds", "118", "--wait", "1", "--bot", "./kelvanor"},
       {}},
      {"one cloud too many for the default plane",
       {"--rainclouds", "121"},
       {"--rainclouds 121 does not fit a plane of 800 x 600", "at most 120 clouds",
        "one per 4000 square units"}},
      {"a player too many for the default plane",
       {"--rainclouds", "120", "--wait", "1"},
       {"--rainclouds 120 with 1 player does not fit", "at most 120 clouds"}},
      {"a narrower plane holds fewer",
       {"--rainclouds", "30", "--width", "199"},
       {"does not fit a plane of 199 x 600", "at most 29 clouds"}},
      {"a lower plane holds fewer, checked whatever the order of the flags",
       {"--height", "100", "--rainclouds", "21"},
       {"does not fit a plane of 800 x 100", "at most 20 clouds"}},
      {"the smallest plane, full", {"--rainclouds", "2", "--width", "100", "--height", "100"}, {}},
      {"the smallest plane has no room for a third",
       {"--rainclouds", "0", "--width", "100", "--height", "100", "--wait", "3"},
       {"--rainclouds 0 with 3 players does not fit a plane of 100 x 100", "at most 2 clouds"}},
  };
  for (const WorldCase& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    std::string error;
    const bool accepted = parse(c.args, &options, &error);
    if (c.error_parts.empty()) {
      EXPECT_TRUE(accepted) << error;
      // An accepted world must leave the error as it was, not just return true.
      EXPECT_EQ(error, "");
    } else {
      EXPECT_FALSE(accepted);
      for (const char* part : c.error_parts) {
        // find gives npos when the part is missing; the full error is printed then, to show what
        // was said instead.
        EXPECT_NE(error.find(part), std::string::npos) << "\"" << part << "\" not in: " << error;
      }
    }
  }
}

TEST(OptionsTest, BacklogLimitHoldsTwoStates) {
  const Options defaults;
  // The default world has 30 neutral clouds and no players, hence 30 lines after the head.
  EXPECT_EQ(largestStateBytes(defaults), kStateHeadBytes + 30 * kStateLineBytes);
  // Two such small states stay below 1 MiB, so the minimum is the answer.
  EXPECT_EQ(backlogLimit(defaults), std::size_t{1} << 20);

  Options largest;
  std::string error;
  // 19990 clouds and 10 players make 20000, the most that can be served, on a plane that just
  // holds them. The count must include the players for the next check to pass.
  ASSERT_TRUE(
      parse({"--rainclouds", "19990", "--wait", "10", "--width", "10000", "--height", "8000"},
            &largest, &error))
      << error;
  EXPECT_EQ(largestStateBytes(largest), kStateHeadBytes + 20000 * kStateLineBytes);
  // One state alone is already over 1 MiB here, so the minimum cannot be what satisfies the last
  // check; only a limit that grows with the world can.
  EXPECT_GT(largestStateBytes(largest), std::size_t{1} << 20);
  EXPECT_GE(backlogLimit(largest), 2 * largestStateBytes(largest));
}

}  // namespace
}  // namespace arena
