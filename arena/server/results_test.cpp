/*
 * Checks the table and both JSON documents on one made-up game of two players, with figures chosen
 * so that rounding shows. Each test builds its own copy through twoPlayers, so renaming or adding
 * players in one leaves the others alone. The first test compares the whole table, while the later
 * ones search it for parts of rows; some of those include the padding, so a changed column width
 * breaks them too.
 */
#include "arena/server/results.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace arena {
namespace {

Results twoPlayers() {
  Results results;
  results.seed = 3;
  results.end = "one player left";
  results.ticks = 178;
  results.replay = "runs/seed-3/replay-3.jsonl";
  results.viewer = "runs/seed-3/replay-3.html";
  results.run_dir = "runs/seed-3";
  // These add up to 286.6, which rounds to 287, although the parts round to 90 and 196. A total
  // made from the rounded parts would give 286 and fail the tests.
  results.cpu_user_ms = 90.4;
  results.cpu_system_ms = 196.2;
  results.game_wall_ms = 17854.3;
  results.ticks_per_second = 10.0;
  results.absorptions = 75;
  results.clouds_left = 27;
  PlayerResult first;
  // The winner has number 1 and the other player number 0, so order by rank and order by number
  // differ, and a mix-up of the two shows.
  first.number = 1;
  first.name = "kelvanor";
  first.rank = 1;
  // The third decimal lets the JSON's 488.92 and the table's 488.9 both be checked.
  first.vapour = 488.916;
  first.left = "game over";
  first.left_tick = 178;
  first.commands = 350;
  first.winds = 175;
  first.is_bot = true;
  first.place = 1;
  first.bot = "build/kelvanor";
  first.process = "exit 0";
  first.log = "runs/seed-3/player-2.log";
  first.latency_max_ms = 1.84;
  first.latency_samples = 176;
  // `is_bot`, `place` and `log` keep their defaults, which is what makes this a player started by
  // hand.
  PlayerResult second;
  second.number = 0;
  second.name = "by hand";
  second.rank = 2;
  second.left = "absorbed by cloud 1";
  second.left_tick = 90;
  second.winds = 172;
  second.excess = 4;
  second.bad_commands = 4;
  second.latency_min_ms = 0.04;
  second.latency_median_ms = 1.06;
  second.latency_max_ms = 101.8;
  second.latency_samples = 90;
  results.players = {first, second};
  return results;
}

TEST(ResultsTest, TheTableShowsEveryPlayerByRank) {
  std::ostringstream out;
  printResults(twoPlayers(), out);
  // The share of a core comes from the rounded times: 100 * 287 / 17854 is about 1.607, shown as
  // 1.6. The two names differ, so neither row names a place.
  EXPECT_EQ(out.str(),
            "game over after 178 ticks: one player left\n"
            "rank  player               vapour  winds  refused  time-outs  latency ms "
            "min/median/max  left\n"
            "1     2 kelvanor            488.9    175        0          0  0.0/0.0/1.8      "
            "             game over\n"
            "2     1 by hand               0.0    172        0          0  0.0/1.1/101.8    "
            "             absorbed by cloud 1\n"
            "arena: 287 ms CPU (90 user, 196 system) over 17854 ms of game (1.6 % of a core), "
            "10.0 ticks a second\n"
            "replay: runs/seed-3/replay-3.jsonl\n"
            "viewer: runs/seed-3/replay-3.html (open it in a browser)\n"
            "logs:   runs/seed-3/ (arena.log, player-N.log, summary.json)\n");
}

TEST(ResultsTest, TheTableWritesOutControlsThatPlayersSent) {
  struct Case {
    std::string name;
    std::string left;
    const char* row;  // what the player's row shows
  };
  // The doubled backslashes in the rows stand for visible text, not for control bytes. The second
  // row ends in a line feed because nothing follows the reason when `stopped` is empty.
  const Case cases[] = {
      {"\x1b[2J", "game over", "2 \\x1b[2J"},
      {"ok", "said \x1b]0;title\x07", "said \\x1b]0;title\\x07\n"},
      {"csi\xc2\x9b", "game over", "2 csi\\u009b"},  // a C1 control, in UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Results results = twoPlayers();
    results.players[0].name = c.name;
    results.players[0].left = c.left;
    std::ostringstream out;
    printResults(results, out);
    EXPECT_NE(out.str().find(c.row), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find('\x1b'), std::string::npos) << out.str();
    // The files keep what the player sent: JSON has escapes of its own.
    EXPECT_EQ(footerJson(results)["ranks"][0]["name"], c.name);
    EXPECT_EQ(summaryJson(results)["players"][0]["left"], c.left);
  }
}

// The table's rows of players of one name name their places, which lead to
// their commands and logs; a name of one player alone is left as it is.
TEST(ResultsTest, PlayersOfOneNameAreToldApartByTheirPlaces) {
  Results results = twoPlayers();
  PlayerResult third = results.players[0];
  // The copy needs a number of its own, or sharesName would take it for the player it was copied
  // from.
  third.number = 2;
  third.rank = 3;
  // Number 2 and place 0 differ on purpose: the row must read player 3 but bot 1.
  third.place = 0;
  third.log = "runs/seed-3/player-1.log";
  results.players.push_back(third);
  std::ostringstream out;
  printResults(results, out);
  // In the second row "by hand" is the player's name. The spaces after it show that a name held by
  // one player gains no suffix.
  for (const char* row : {"1     2 kelvanor (bot 2)    488.9", "2     1 by hand               0.0",
                          "3     3 kelvanor (bot 1)    488.9"}) {
    EXPECT_NE(out.str().find(row), std::string::npos) << row << "\n" << out.str();
  }
  // Now all three share the name, and this player's place of -1 selects "(by hand)" in place of a
  // bot's number.
  results.players[1].name = "kelvanor";
  std::ostringstream again;
  printResults(results, again);
  // "1 kelvanor (by hand)" has 20 characters in a column of 19, so the vapour stands one further
  // right than in the other rows.
  EXPECT_NE(again.str().find("2     1 kelvanor (by hand)     0.0"), std::string::npos) << again.str();
}

TEST(ResultsTest, FooterHoldsNoTimingsAndTheSummaryDoes) {
  const Results results = twoPlayers();
  const nlohmann::json footer = footerJson(results);
  EXPECT_EQ(footer["end"], "one player left");
  EXPECT_EQ(footer["ticks"], 178);
  // 175 and 172, summed over the players by Results::winds.
  EXPECT_EQ(footer["statistics"]["winds"], 347);
  EXPECT_EQ(footer["statistics"]["absorptions"], 75);
  // An ASSERT, because the lines below index the array, and operator[] on a const json needs the
  // element to exist. Keys that may be absent are asked for with contains for the same reason.
  ASSERT_EQ(footer["ranks"].size(), 2u);
  EXPECT_EQ(footer["ranks"][0]["vapour"], 488.92);
  EXPECT_EQ(footer["ranks"][0]["bot"], "build/kelvanor");
  EXPECT_EQ(footer["ranks"][0]["process"], "exit 0");
  EXPECT_FALSE(footer["ranks"][1].contains("bot")) << "a player started by hand has no bot";
  EXPECT_EQ(footer["ranks"][1]["excess_commands"], 4);
  EXPECT_FALSE(footer["ranks"][0].contains("latency_ms"));

  const nlohmann::json summary = summaryJson(results);
  EXPECT_EQ(summary["arena_cpu_ms"], 287.0);
  EXPECT_EQ(summary["game_wall_ms"], 17854.0);
  ASSERT_EQ(summary["players"].size(), 2u);
  EXPECT_EQ(summary["players"][0]["log"], "runs/seed-3/player-2.log");
  EXPECT_FALSE(summary["players"][1].contains("log"));
  // Latencies reach the summary unrounded, unlike the CPU and wall times above.
  EXPECT_EQ(summary["players"][1]["latency_ms"]["max"], 101.8);
  EXPECT_EQ(summary["players"][1]["latency_ms"]["samples"], 90);
}

}  // namespace
}  // namespace arena
