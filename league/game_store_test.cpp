/*
 * Tests the store against real folders under the test's temporary directory: one store writes, and
 * a second one opened on the same folder shows what was kept. Inner blocks destroy the writing
 * store before the folder is changed or opened again. The records come from one helper and differ
 * only in index and seed, so a test can tell which game it got back. Damaged or older files are
 * made by editing the JSON or writing to the files directly.
 */
#include "league/game_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "league/league_settings.h"

namespace league {
namespace {

// Only removes what an earlier run left; the folder is not made, so open() has to make it. Each
// test needs names of its own, or it would delete another's folder.
std::string freshFolder(const std::string& name) {
  const std::string path = ::testing::TempDir() + "league-store-" + name;
  std::filesystem::remove_all(path);
  return path;
}

// The seed follows from the index, so that game(3) is recognised by seed 1003.
GameRecord game(int index) {
  GameRecord record;
  record.index = index;
  record.seed = 1000 + index;
  record.ticks = 120;
  record.end = "one player left";
  // Filled by position, in the order PlayerOutcome declares its fields: a field added before the
  // last ones would shift these values. The second player stops at `process`, so its reply times
  // are 0 and `stopped` is empty.
  record.players = {{"kelvanor", 1, 250.5, 0, "game over", "exit 0", 1.25, 14.5},
                    {"idle", 2, 0, 3, "timed out 3 turns in a row", "exit 0"}};
  return record;
}

// A list of pairs that each begin with a string becomes a JSON object, while the two bot names
// become an array.
const nlohmann::json kLeague = {{"seed", 5}, {"bots", {"kelvanor", "idle"}}};

TEST(GameStoreTest, FinishedGamesSurviveAndAreNotPlayedAgain) {
  const std::string dir = freshFolder("resume");
  std::string error;
  {
    GameStore store;
    ASSERT_TRUE(store.open(dir, kLeague, &error)) << error;
    EXPECT_TRUE(store.games().empty());
    // Indices 0 and 3 leave a gap, so has(1) below shows that indices are looked up, not counted.
    ASSERT_TRUE(store.append(game(0)));
    ASSERT_TRUE(store.append(game(3)));
  }
  GameStore again;
  ASSERT_TRUE(again.open(dir, kLeague, &error)) << error;
  ASSERT_EQ(again.games().size(), 2u);
  EXPECT_TRUE(again.has(0));
  EXPECT_TRUE(again.has(3));
  EXPECT_FALSE(again.has(1));
  // Position 1 holds game 3: the games come back in the order they were appended, not by index.
  const GameRecord& back = again.games()[1];
  EXPECT_EQ(back.seed, 1003u);
  ASSERT_EQ(back.players.size(), 2u);
  EXPECT_EQ(back.players[1].left, "timed out 3 turns in a row");
  EXPECT_TRUE(back.players[1].dropped());
  EXPECT_FALSE(back.players[1].crashed());
  EXPECT_EQ(back.players[0].reply_median_ms, 1.25);
  EXPECT_EQ(back.players[0].reply_max_ms, 14.5);
  EXPECT_EQ(back.players[0].stopped, "");
}

// A verdict of the arena is kept with its game; lines from before verdicts
// were kept read back with none.
TEST(GameStoreTest, AVerdictIsKeptWithItsGame) {
  GameRecord record = game(0);
  record.players[1].left = "disconnected";
  record.players[1].stopped = "memory limit (128 MiB)";
  const nlohmann::json line = toJson(record);
  EXPECT_EQ(line["players"][1]["stopped"], "memory limit (128 MiB)");
  // The player did disconnect, but the memory limit explains it, so it does not count as a crash.
  EXPECT_EQ(line["players"][1]["crashed"], false);
  GameRecord back;
  ASSERT_TRUE(fromJson(line, &back));
  EXPECT_EQ(back.players[1].stopped, "memory limit (128 MiB)");
  EXPECT_TRUE(back.players[1].stoppedByLimit());
  nlohmann::json older = line;
  // The line still says "crashed": false. Without the verdict the player reads back as crashed,
  // which shows that the stored flag is ignored and the answer worked out anew.
  older["players"][1].erase("stopped");
  ASSERT_TRUE(fromJson(older, &back));
  EXPECT_EQ(back.players[1].stopped, "");
  EXPECT_TRUE(back.players[1].crashed());
}

// Lines written before reply times were kept read back without them; a
// reply time that is not a number makes the line no game.
TEST(GameStoreTest, ReplyTimesAreReadWhereTheyAre) {
  nlohmann::json line = toJson(game(1));
  ASSERT_EQ(line["players"][0]["reply_ms"], (nlohmann::json{{"median", 1.25}, {"max", 14.5}}));
  line["players"][0].erase("reply_ms");
  GameRecord record;
  ASSERT_TRUE(fromJson(line, &record));
  EXPECT_EQ(record.players[0].reply_max_ms, 0);
  // The type error is thrown while "median" is read as a number; fromJson() catches it and refuses
  // the whole line, where an absent "reply_ms" only gave zeros.
  line["players"][0]["reply_ms"] = {{"median", "fast"}, {"max", 3}};
  EXPECT_FALSE(fromJson(line, &record));
}

// A run writes into league.json how many games it played at once; the
// directory still holds the same league, to resume or to merge.
TEST(GameStoreTest, TheGamesAtOnceOfARunDoNotMakeAnotherLeague) {
  const std::string dir = freshFolder("at-once");
  std::string error;
  {
    GameStore store;
    ASSERT_TRUE(store.open(dir, kLeague, &error)) << error;
    ASSERT_TRUE(store.append(game(0)));
  }
  // Stands for the league.json of a run that noted its games at once. Opening with the plain
  // kLeague has to accept it, and load() has to hand the extra key back.
  nlohmann::json played = kLeague;
  played[kGamesAtOnceKey] = {{"mode", "auto"}, {"most", 420}};
  ASSERT_TRUE(writeOwnFile(dir + "/league.json", played.dump(2), &error)) << error;
  GameStore again;
  ASSERT_TRUE(again.open(dir, kLeague, &error)) << error;
  EXPECT_EQ(again.games().size(), 1u);
  nlohmann::json league;
  std::vector<GameRecord> games;
  ASSERT_TRUE(GameStore::load({dir}, &league, &games, &error)) << error;
  EXPECT_EQ(league[kGamesAtOnceKey]["most"], 420);
  // The exemption covers that key alone: another seed still makes another league.
  nlohmann::json other = played;
  other["seed"] = 6;
  EXPECT_FALSE(sameLeague(played, other));
  EXPECT_TRUE(sameLeague(played, kLeague));
}

TEST(GameStoreTest, ACutLastLineIsDroppedAndTheRestKept) {
  const std::string dir = freshFolder("cut");
  std::string error;
  {
    GameStore store;
    ASSERT_TRUE(store.open(dir, kLeague, &error)) << error;
    store.append(game(0));
    store.append(game(1));
  }
  {
    std::ofstream out(dir + "/games.jsonl", std::ios::app);
    // The 40 characters have no line feed after them, which is how the store knows the line for an
    // unfinished one.
    out << toJson(game(2)).dump().substr(0, 40);  // stopped while writing
  }
  GameStore store;
  ASSERT_TRUE(store.open(dir, kLeague, &error)) << error;
  EXPECT_EQ(store.games().size(), 2u);
  EXPECT_FALSE(store.has(2));
  ASSERT_TRUE(store.append(game(2)));
  GameStore after;
  ASSERT_TRUE(after.open(dir, kLeague, &error)) << error;
  EXPECT_EQ(after.games().size(), 3u) << "the new line follows the whole ones";
}

TEST(GameStoreTest, RefusesWhatItCannotUse) {
  // A plain file where a parent folder is needed: making "results" under it has to fail.
  const std::string file = freshFolder("a-file");
  std::ofstream(file) << "not a folder\n";
  const std::string other = freshFolder("other");
  {
    // Leaves a league.json with seed 5 in the folder, for the case with seed 6 to clash with.
    GameStore store;
    std::string error;
    ASSERT_TRUE(store.open(other, kLeague, &error)) << error;
  }
  const std::string broken = freshFolder("broken");
  std::filesystem::create_directories(broken);
  // league.json matches, so that the refusal can only come from games.jsonl. Its line is valid
  // JSON and ends with a line feed, so it is not dropped as a cut one.
  std::ofstream(broken + "/league.json") << kLeague.dump() << "\n";
  std::ofstream(broken + "/games.jsonl") << "{\"not\":\"a game\"}\n";
  struct Case {
    const char* name;
    std::string dir;
    nlohmann::json league;
    const char* error;
  };
  const Case cases[] = {
      {"a file in the way", file + "/results", kLeague, "cannot make"},
      {"another league", other, {{"seed", 6}, {"bots", {"kelvanor", "idle"}}}, "another league"},
      {"a line that is no game", broken, kLeague, "is not a game"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameStore store;
    std::string error;
    EXPECT_FALSE(store.open(c.dir, c.league, &error));
    // `c.error` is only a piece of the message, since the rest holds paths that depend on the
    // machine.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(GameStoreTest, ShardsOfOneLeagueMergeAndOthersAreRefused) {
  const std::string first = freshFolder("shard-0");
  const std::string second = freshFolder("shard-1");
  const std::string stranger = freshFolder("stranger");
  std::string error;
  // The second folder gets game 1 and then a copy of game 0, so three lines on disk have to merge
  // into two games.
  for (const auto& [dir, index] : {std::pair{first, 0}, std::pair{second, 1}}) {
    GameStore store;
    ASSERT_TRUE(store.open(dir, kLeague, &error)) << error;
    store.append(game(index));
    // A game played in both: the first directory's is kept.
    if (index == 1) store.append(game(0));
  }
  {
    GameStore store;
    ASSERT_TRUE(store.open(stranger, {{"seed", 9}}, &error)) << error;
  }
  nlohmann::json league;
  std::vector<GameRecord> games;
  std::vector<std::size_t> sources;
  ASSERT_TRUE(GameStore::load({first, second}, &league, &games, &error, &sources)) << error;
  EXPECT_EQ(league, kLeague);
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[0].index, 0);
  EXPECT_EQ(games[1].index, 1);
  // Both copies of game 0 are equal, so only the sources show that the first folder's was taken.
  EXPECT_EQ(sources, (std::vector<std::size_t>{0, 1}));
  // load() appends to the list it is given, so the games of the merge above are cleared away
  // first.
  games.clear();
  EXPECT_FALSE(GameStore::load({first, stranger}, &league, &games, &error));
  EXPECT_NE(error.find("another league"), std::string::npos) << error;
}

}  // namespace
}  // namespace league
