/*
 * Tests the cutting of a schedule into shards and the plan's way to disk and back. The tests that
 * touch files each work in a folder of their own under the test temp directory, emptied first.
 * They write plans with writePlan or put files there by hand, then expect readPlan and
 * shardListsGames to accept exactly what matches the schedule and to name the trouble in `error`.
 */
#include "league/plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace league {
namespace {

// Removes what an earlier run left but does not make the folder: writePlan has to make it, and one
// test needs it to be absent.
std::string freshFolder(const std::string& name) {
  const std::string path = ::testing::TempDir() + "league-plan-" + name;
  std::filesystem::remove_all(path);
  return path;
}

nlohmann::json leagueWithSeed(std::uint64_t seed) {
  return {{"seed", seed},
          {"bots",
           {{{"name", "kelvanor"}, {"command", "k"}},
            {{"name", "idle"}, {"command", "i"}},
            {{"name", "greedy"}, {"command", "g"}}}},
          {"games", 12},
          {"players_per_game", 2},
          {"ticks", 40},
          {"clock", "lockstep"}};
}

// In the order of the bots in leagueWithSeed, since fixtureLine finds a player's name by its place
// in this list.
const std::vector<std::string> kBots = {"kelvanor", "idle", "greedy"};

TEST(PlanTest, EveryGameIsInExactlyOneShardAndTheShardsAreBalanced) {
  struct Case {
    int bots, per_game, games, shards;
  };
  // The shard counts cover a single shard, one game a shard and uneven cuts: 6 games in 4 shards
  // come out as 2, 2, 1 and 1.
  const Case cases[] = {
      {2, 2, 10, 1}, {2, 2, 10, 3}, {3, 2, 12, 5}, {3, 2, 12, 12},
      {4, 3, 12, 7}, {4, 2, 50, 8}, {3, 2, 6, 4},  // fewer games than twice the shards
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.games) + " games of " + std::to_string(c.bots) + " bots in " +
                 std::to_string(c.shards) + " shards");
    const std::vector<Fixture> games = schedule(c.bots, c.per_game, c.games, 11);
    const std::vector<std::vector<Fixture>> split = splitIntoShards(games, c.shards);
    // Fatal on failure, because the loop below indexes `split` up to the number of shards.
    ASSERT_EQ(split.size(), static_cast<std::size_t>(c.shards));
    std::multiset<int> seen;
    std::size_t smallest = games.size(), largest = 0;
    for (int i = 0; i < c.shards; ++i) {
      smallest = std::min(smallest, split[i].size());
      largest = std::max(largest, split[i].size());
      for (const Fixture& game : split[i]) {
        seen.insert(game.index);
        // The same game as the schedule's, where `league run --shard i/n` finds it.
        EXPECT_EQ(game.index % c.shards, i);
        // Looking a game up by its index relies on the schedule numbering its games by their
        // position.
        EXPECT_EQ(game.seed, games[game.index].seed);
        EXPECT_EQ(game.players, games[game.index].players);
      }
    }
    // The two sizes together rule out lost and repeated games. If one of 10 games were listed
    // twice in place of another, the multiset would still hold 10 but the set only 9.
    EXPECT_EQ(seen.size(), games.size());
    EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), games.size());
    EXPECT_LE(largest - smallest, 1u);
  }
}

TEST(PlanTest, AWrittenPlanIsReadBackAndListsEachShardsGames) {
  const std::string dir = freshFolder("written");
  const std::vector<Fixture> games = schedule(3, 2, 12, 5);
  std::string error;
  ASSERT_TRUE(writePlan(dir, leagueWithSeed(5), games, 4, &error)) << error;
  Plan plan;
  ASSERT_TRUE(readPlan(dir, &plan, &error)) << error;
  EXPECT_EQ(plan.league, leagueWithSeed(5));
  EXPECT_EQ(plan.shards, 4);
  EXPECT_EQ(plan.games, 12);
  const std::vector<std::vector<Fixture>> split = splitIntoShards(games, 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(shardListsGames(dir, i, split[i], kBots, &error)) << error;
  }
  // Another shard's games, or this shard's in another league, are not its.
  EXPECT_FALSE(shardListsGames(dir, 0, split[1], kBots, &error));
  EXPECT_FALSE(
      shardListsGames(dir, 0, splitIntoShards(schedule(3, 2, 12, 6), 4)[0], kBots, &error));
  // The same games with two names swapped: the lines hold names and not places, so the order of
  // the bots counts.
  EXPECT_FALSE(shardListsGames(dir, 0, split[0], {"kelvanor", "greedy", "idle"}, &error));
  // Shards count from 0, so a plan of four ends at shard-3. Passing no games shows that a missing
  // file is refused and not taken for an empty list.
  EXPECT_FALSE(shardListsGames(dir, 4, {}, kBots, &error));
  EXPECT_NE(error.find("shard-4.jsonl"), std::string::npos) << error;

  // The same plan again is allowed; another one in its folder is not.
  EXPECT_TRUE(writePlan(dir, leagueWithSeed(5), games, 4, &error)) << error;
  EXPECT_FALSE(writePlan(dir, leagueWithSeed(6), schedule(3, 2, 12, 6), 4, &error));
  EXPECT_NE(error.find("another plan"), std::string::npos) << error;
  // League and games are the same here, so the shard count alone makes it another plan.
  EXPECT_FALSE(writePlan(dir, leagueWithSeed(5), games, 3, &error));
  // The refused writes must have left the first plan as it was, still with 4 shards.
  ASSERT_TRUE(readPlan(dir, &plan, &error)) << error;
  EXPECT_EQ(plan.shards, 4);
}

TEST(PlanTest, AShardListThatDiffersFromTheScheduleIsRefused) {
  const std::vector<Fixture> games = schedule(3, 2, 12, 5);
  const std::vector<Fixture> shard = splitIntoShards(games, 2)[1];
  struct Case {
    const char* what;
    std::string text;  // shard-1.jsonl
  };
  std::string whole, short_by_one, changed_seed;
  for (std::size_t i = 0; i < shard.size(); ++i) {
    const std::string line = fixtureLine(shard[i], kBots).dump() + "\n";
    whole += line;
    if (i + 1 < shard.size()) short_by_one += line;
    Fixture other = shard[i];
    // Changes the third game only, so the lines before it still match and the comparison has to go
    // on past them.
    if (i == 2) other.seed += 1;
    changed_seed += fixtureLine(other, kBots).dump() + "\n";
  }
  // The short and the empty list hold no wrong line and are caught by the final count; the others
  // fail at a line, the extra game because the list is already full.
  const Case cases[] = {
      {"a game left out", short_by_one},
      {"a game more", whole + fixtureLine(games[0], kBots).dump() + "\n"},
      {"a seed changed", changed_seed},
      {"not a list of games", "not json\n"},
      {"empty", ""},
  };
  const std::string dir = freshFolder("changed");
  std::string error;
  ASSERT_TRUE(writePlan(dir, leagueWithSeed(5), games, 2, &error)) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // it is read.
    std::ofstream(dir + "/shard-1.jsonl", std::ios::trunc) << c.text;
    EXPECT_FALSE(shardListsGames(dir, 1, shard, kBots, &error));
    EXPECT_NE(error.find("shard-1.jsonl"), std::string::npos) << error;
  }
  // The untouched text is accepted again, so the refusals above came from the changes and not from
  // how the test writes the file.
  std::ofstream(dir + "/shard-1.jsonl", std::ios::trunc) << whole;
  EXPECT_TRUE(shardListsGames(dir, 1, shard, kBots, &error)) << error;
}

TEST(PlanTest, AFolderWithoutAPlanIsRefused) {
  const std::string dir = freshFolder("none");
  Plan plan;
  std::string error;
  EXPECT_FALSE(readPlan(dir, &plan, &error));
  EXPECT_NE(error.find("holds no plan"), std::string::npos) << error;
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/league.json") << leagueWithSeed(5).dump();
  // Both files are there and parse as objects, which leaves the shard count of 0 as the reason to
  // refuse.
  std::ofstream(dir + "/plan.json") << R"({"shards": 0, "games": 12})";
  EXPECT_FALSE(readPlan(dir, &plan, &error));
}

}  // namespace
}  // namespace league
