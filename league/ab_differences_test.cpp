/*
 * Checks the sorting, the pairing and comparing of games, and both renderings, on replays written
 * to a temporary folder. writeReplay runs a small simulation and saves it where the league would,
 * while game() makes up the matching record without playing anything. Only the index and seed tie
 * the two together, so a test must give both helpers the same ones.
 */
#include "league/ab_differences.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "arena/game/simulation.h"
#include "arena/replay/replay.h"

namespace league {
namespace {

namespace fs = std::filesystem;

// Each test gets a folder named after itself, emptied first so that files of an earlier run cannot
// affect the result. Call it only inside a running test, as it asks for the current test's name.
std::string testDir() {
  const std::string dir = ::testing::TempDir() + "ab-differences-" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The replay a lockstep arena writes of a game of `seed` in which player 1
// steers once, at `wind_tick` (never for -1), where the league keeps game
// `index`'s.
void writeReplay(const std::string& dir, int index, std::uint64_t seed, int wind_tick) {
  // This layout must match the one replayOf builds in ab_differences.cpp, or the replays will not
  // be found.
  const fs::path folder = fs::path(dir) / ("games/game-" + std::to_string(index)) /
                          ("seed-" + std::to_string(seed));
  fs::create_directories(folder);
  // The rules are the same for every replay, so two games of one seed can differ only by the wind.
  arena::Rules rules;
  rules.rainclouds = 20;
  rules.width = 400;
  rules.height = 300;
  arena::Simulation world(rules, seed);
  nlohmann::json players = nlohmann::json::array();
  for (int player = 0; player < 2; ++player) {
    const int cloud = world.addPlayer(player);
    players.push_back({{"number", player}, {"name", "p"}, {"cloud", cloud}, {"bot", ""}});
  }
  world.seedRainclouds();
  arena::ReplayWriter writer((folder / ("replay-" + std::to_string(seed) + ".jsonl.gz")).string(),
                             10);
  // An ASSERT needs a function that returns void. When it fails it leaves writeReplay, but the
  // test that called it goes on.
  ASSERT_TRUE(writer.ok());
  writer.header(seed, "lockstep", rules, players);
  for (int tick = 0; tick < 20; ++tick) {
    std::vector<arena::CommandRecord> commands;
    std::vector<arena::Event> events;
    // Tick 0 records the world as it starts, without advancing it; the 19 ticks after it match the
    // footer's count.
    if (tick > 0) {
      if (tick == wind_tick) {
        // The wind is applied before the world advances, so it already shows in the state written
        // for this tick. That is why the tests expect the first differing tick to equal
        // `wind_tick`.
        world.applyWind(1, 3, -4);
        commands.push_back({1, "WIND 3 -4", "OK"});
      }
      events = world.tick();
    }
    writer.tick(world, commands, events);
  }
  ASSERT_TRUE(writer.footer({{"end", "tick limit"}, {"ticks", 19}}));
}

// Pass a `first_rank` of 1 or 2: the second seat gets 3 minus it, the other place. The second
// seat's vapour is a fixed 50, since the comparison reports only the first seat's outcome.
GameRecord game(int index, std::uint64_t seed, const char* first, int first_rank,
                double first_vapour, bool replay = true) {
  GameRecord record;
  record.index = index;
  record.seed = seed;
  record.ticks = 19;
  record.end = "tick limit";
  // The text is not a path; the code under test only looks at whether it is empty.
  record.replay = replay ? "kept" : "";
  const char* second = std::string(first) == "A" ? "B" : "A";
  record.players = {{first, first_rank, first_vapour, 0, "game over", "exit 0"},
                    {second, 3 - first_rank, 50, 0, "game over", "exit 0"}};
  return record;
}

TEST(AbDifferencesTest, SortsByHowMuchTheOutcomeMovedRankFirst) {
  const auto difference = [](std::uint64_t seed, int rank_a, double vapour_a, int rank_b,
                             double vapour_b) {
    return AbDifference{seed, 0, 1, 1, rank_a, vapour_a, rank_b, vapour_b, ""};
  };
  std::vector<AbDifference> list = {
      difference(1, 1, 100, 1, 99),   // 1 of vapour
      difference(2, 1, 10, 1, 500),   // 490 of vapour
      difference(3, 1, 100, 2, 100),  // a place, no vapour
      difference(4, 2, 100, 1, 0),    // a place the other way, and 100
      difference(5, 1, 100, 1, 99),   // as seed 1
  };
  // Seed 4 moved 1e9 + 100 and seed 3 moved 1e9, so both come before seed 2 with its 490. Seeds 1
  // and 5 moved 1 each, and the lower seed goes first.
  sortByMoved(&list);
  std::vector<std::uint64_t> seeds;
  for (const AbDifference& d : list) seeds.push_back(d.seed);
  EXPECT_EQ(seeds, (std::vector<std::uint64_t>{4, 3, 2, 1, 5}));
}

// An A/B test of four seeds: one whose games are the same, two that part at
// known ticks (one of them moving a place of rank), one without replays.
TEST(AbDifferencesTest, ListsTheSeedsWhoseGamesPartMostMovedFirst) {
  const std::string dir = testDir();
  writeReplay(dir, 0, 7, -1);
  writeReplay(dir, 1, 7, -1);
  writeReplay(dir, 2, 8, -1);
  writeReplay(dir, 3, 8, 5);
  writeReplay(dir, 4, 9, 9);  // B's game: B sits first in game 4
  writeReplay(dir, 5, 9, -1);
  // Seed 9 is given with game 5 before game 4, as A sat first in the later one. Seed 10 has a
  // replay in only one of its records, and no file was written for either, so it must be counted
  // without opening anything.
  const std::vector<GameRecord> games = {
      game(0, 7, "A", 1, 100), game(1, 7, "B", 1, 100),
      game(2, 8, "A", 1, 100), game(3, 8, "B", 1, 90),
      game(5, 9, "A", 1, 100), game(4, 9, "B", 2, 95),
      game(6, 10, "A", 1, 100, false), game(7, 10, "B", 1, 100),
  };
  const std::string pages = dir + "/compare";
  // abDifferences expects the pages' folder to exist already.
  fs::create_directories(pages);
  // A link where a page goes is replaced, and what it named stays as it was
  // (where the system makes links).
  const std::string outside = dir + "/outside.txt";
  std::ofstream(outside) << "mine\n";
  std::error_code no_links;
  fs::create_symlink(outside, pages + "/seed-8-games-2-3.html", no_links);
  // Every game comes from the one results directory, so all the sources are 0.
  const AbDifferences found = abDifferences(games, std::vector<std::size_t>(games.size(), 0),
                                            {dir}, "A", "B", pages, "compare");
  EXPECT_EQ(found.seeds, 4);
  EXPECT_EQ(found.compared, 3);
  EXPECT_EQ(found.without_replays, 1);
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(found.unread.empty()) << found.unread.front();
  // An ASSERT, because the lines below index both entries.
  ASSERT_EQ(found.listed.size(), 2u);
  const AbDifference& first = found.listed[0];
  // Seed 9 leads with a move of 1e9 + 5, a place of rank and 5 of vapour; seed 8 moved only 10 of
  // vapour.
  EXPECT_EQ(first.seed, 9u);
  EXPECT_EQ(first.game_a, 5);
  EXPECT_EQ(first.game_b, 4);
  // A's game is the replay compared first, whichever game it is.
  EXPECT_EQ(first.first_tick, 9);
  EXPECT_EQ(first.rank_a, 1);
  EXPECT_EQ(first.rank_b, 2);
  EXPECT_EQ(first.page, "compare/seed-9-games-5-4.html");
  const AbDifference& second = found.listed[1];
  EXPECT_EQ(second.seed, 8u);
  EXPECT_EQ(second.first_tick, 5);
  EXPECT_DOUBLE_EQ(second.vapour_b, 90);
  for (const AbDifference& d : found.listed) {
    // symlink_status does not follow links, so a link left in place of a page would fail here even
    // if it led to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(fs::path(dir) / d.page))) << d.page;
  }
  std::ifstream kept(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine\n");
  EXPECT_EQ(differencesText(found, 1, "report.html"),
            "A/B differences: 2 of 3 seeds compared part between A and B, most moved first (the "
            "first seat's rank and vapour in A's game / B's); 1 seed kept no replays\n"
            "  seed 9 (games 5, 4): from tick 9; rank 1 / 2, vapour 100.00 / 95.00; "
            "compare/seed-9-games-5-4.html\n"
            "  and 1 more in report.html\n");
  // The pages as paths from where the report is.
  EXPECT_NE(differencesText(found, 1, "out/report.html")
                .find("; out/compare/seed-9-games-5-4.html\n  and 1 more in out/report.html\n"),
            std::string::npos);
  std::ostringstream html;
  writeDifferencesSection(html, found);
  const std::string page = html.str();
  const std::size_t at_9 = page.find("<tr data-seed=\"9\" data-first-tick=\"9\">");
  const std::size_t at_8 = page.find("<tr data-seed=\"8\" data-first-tick=\"5\">");
  ASSERT_NE(at_9, std::string::npos) << page;
  ASSERT_NE(at_8, std::string::npos) << page;
  // The table keeps the order of the list, so seed 9's row must stand before seed 8's.
  EXPECT_LT(at_9, at_8);
  EXPECT_NE(page.find("<a href=\"compare/seed-8-games-2-3.html\">"), std::string::npos);
}

TEST(AbDifferencesTest, SaysSoWhenNoGameKeptItsReplay) {
  const std::vector<GameRecord> games = {game(0, 7, "A", 1, 100, false),
                                         game(1, 7, "B", 2, 100, false)};
  // The results folder is empty, and the first seat's rank differs between the games. Without
  // replays that difference alone must not get the seed listed.
  const AbDifferences found =
      abDifferences(games, {0, 0}, {testDir()}, "A", "B", "", "compare");
  EXPECT_EQ(found.compared, 0);
  EXPECT_TRUE(found.listed.empty());
  EXPECT_EQ(differencesText(found, 5, "report.html"),
            "A/B differences: none compared: the games kept no replays\n");
}

TEST(AbDifferencesTest, AReplayItCannotReadIsNamedAndNotListed) {
  const std::string dir = testDir();
  writeReplay(dir, 0, 7, -1);
  // Both records claim a replay, but only game 0's was written, so the failure comes from opening
  // game 1's.
  const std::vector<GameRecord> games = {game(0, 7, "A", 1, 100), game(1, 7, "B", 2, 100)};
  const AbDifferences found = abDifferences(games, {0, 0}, {dir}, "A", "B");
  EXPECT_EQ(found.compared, 0);
  EXPECT_TRUE(found.listed.empty());
  ASSERT_EQ(found.unread.size(), 1u);
  const std::string missing = (fs::path(dir) / "games/game-1/seed-7/replay-7.jsonl.gz").string();
  // rfind with position 0 tests for a prefix: the message must begin with the missing file's path,
  // while the reason after it is left open.
  EXPECT_EQ(found.unread[0].rfind(missing + ": ", 0), 0u)
      << found.unread[0];
}

}  // namespace
}  // namespace league
