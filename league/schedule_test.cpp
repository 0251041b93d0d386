/*
 * Checks the schedule's promises by their effects: balanced join orders, games fixed by the
 * league's seed, and shards that add up to the whole. The expected values are sizes and set
 * properties, not particular seeds, so the tests do not depend on which numbers the generator
 * draws, only on their being distinct where games are grouped or compared by seed.
 */
#include "league/schedule.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace league {
namespace {

TEST(ScheduleTest, EverySeedIsPlayedInEveryJoinOrder) {
  struct Case {
    int bots, per_game, games;
    std::size_t expected;  // rounded up to whole rounds of rotations
  };
  // A round is the number of groups times the players per game. {4, 3, 12, 12} has 4 groups of 3
  // rotations, exactly one round; {4, 4, 5, 8} has a single group of 4 rotations, so 5 games
  // become two rounds.
  const Case cases[] = {
      {2, 2, 10, 10}, {3, 2, 1, 6}, {3, 2, 7, 12}, {4, 3, 12, 12}, {4, 4, 5, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bots) + " bots, " + std::to_string(c.per_game) + " a game");
    const std::vector<Fixture> games = schedule(c.bots, c.per_game, c.games, 42);
    ASSERT_EQ(games.size(), c.expected);
    std::map<std::uint64_t, std::vector<std::vector<int>>> by_seed;
    for (std::size_t i = 0; i < games.size(); ++i) {
      EXPECT_EQ(games[i].index, static_cast<int>(i));
      ASSERT_EQ(games[i].players.size(), static_cast<std::size_t>(c.per_game));
      by_seed[games[i].seed].push_back(games[i].players);
    }
    for (const auto& [seed, orders] : by_seed) {
      // Each bot of the group takes each place once on the seed.
      ASSERT_EQ(orders.size(), static_cast<std::size_t>(c.per_game)) << seed;
      for (int place = 0; place < c.per_game; ++place) {
        std::set<int> at_place;
        for (const auto& order : orders) at_place.insert(order[place]);
        // As many different bots at a place as there are games on the seed means that none sat
        // there twice.
        EXPECT_EQ(at_place.size(), static_cast<std::size_t>(c.per_game)) << seed;
      }
    }
  }
}

TEST(ScheduleTest, TheLeaguesSeedFixesTheGames) {
  const std::vector<Fixture> first = schedule(3, 2, 12, 7);
  const std::vector<Fixture> again = schedule(3, 2, 12, 7);
  const std::vector<Fixture> other = schedule(3, 2, 12, 8);
  // Must stop the test on failure, because the loop below indexes `again` by the size of `first`.
  ASSERT_EQ(first.size(), again.size());
  bool differs = false;
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].seed, again[i].seed);
    EXPECT_EQ(first[i].players, again[i].players);
    // One differing seed is enough; the pairings themselves do not depend on the league's seed.
    differs = differs || first[i].seed != other[i].seed;
  }
  EXPECT_TRUE(differs);
  // Every pair meets.
  std::set<std::pair<int, int>> pairs;
  for (const Fixture& game : first) {
    // Ordered low to high, so that both rotations of a pair count as one; 3 bots make 3 pairs.
    pairs.insert(
        {std::min(game.players[0], game.players[1]), std::max(game.players[0], game.players[1])});
  }
  EXPECT_EQ(pairs.size(), 3u);
}

TEST(ScheduleTest, ShardsSplitTheGamesWithoutOverlap) {
  const std::vector<Fixture> games = schedule(3, 2, 12, 1);
  // A multiset, so that a game dealt to two shards is counted twice. The first check below then
  // finds the total wrong, and the second finds an index missing if another was doubled to make up
  // the total.
  std::multiset<int> seen;
  for (int i = 0; i < 5; ++i) {
    for (const Fixture& game : gamesOfShard(games, Shard{i, 5})) seen.insert(game.index);
  }
  EXPECT_EQ(seen.size(), games.size());
  EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), games.size());

  struct Case {
    const char* text;
    bool ok;
  };
  // The refused texts cover an index equal to the count, a count of zero, a sign, a missing slash,
  // letters, and a tail after the number.
  const Case cases[] = {{"0/1", true},   {"3/4", true}, {"4/4", false}, {"1/0", false},
                        {"-1/3", false}, {"1", false},  {"a/b", false}, {"1/2x", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Shard shard;
    std::string error;
    EXPECT_EQ(parseShard(c.text, &shard, &error), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace league
