/*
 * Runs the store, the schema steps and the program digests against real files in a fresh temporary
 * folder for each test. Records go in through a writing StandingStore and are read back through
 * the same store, a second read-only one, or a raw Database that looks at the tables directly.
 * Some tests hold several connections to one file open at once, which is what puts WAL mode and
 * the locks to work.
 */
#include "league/standing_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "league/program_digest.h"
#include "league/standing_schema.h"

namespace league {
namespace {

class StandingStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so it needs a writable array and not a string
    // literal.
    char folder[] = "/tmp/standing-store-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir_ = folder;
    path_ = dir_ + "/league.db";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_;
  std::string path_;
};

// Makes a game of two players who differ in bot, rank, vapour, timeouts, left and stopped, so that
// swapped seats or columns show up in a comparison. The loser starts as a copy of the winner and
// shares the process text and reply times. The reals, such as 812.5 and 9.25, are exact in binary.
GameRecord gameOf(int index, std::uint64_t seed, const std::string& first,
                  const std::string& second) {
  GameRecord record;
  record.index = index;
  record.seed = seed;
  record.ticks = 1200;
  record.end = "one left";
  record.replay = "replays/game-" + std::to_string(index) + ".kvr";
  PlayerOutcome winner;
  winner.bot = first;
  winner.rank = 1;
  winner.vapour = 812.5;
  winner.left = "played to the end";
  winner.process = "exited 0";
  winner.reply_median_ms = 1.5;
  winner.reply_max_ms = 9.25;
  PlayerOutcome loser = winner;
  loser.bot = second;
  loser.rank = 2;
  loser.vapour = 0;
  loser.timeouts = 3;
  loser.left = "timed out";
  loser.stopped = "memory limit (1 GiB)";
  record.players = {winner, loser};
  return record;
}

TEST_F(StandingStoreTest, NewFileIsOfTheCurrentSchemaInWalMode) {
  StandingStore store;
  std::string error;
  ASSERT_TRUE(store.open(path_, StandingStore::Access::WRITE, &error)) << error;
  // A second connection sees what the file itself holds: both the schema's number and WAL mode are
  // kept in the database file.
  Database raw;
  ASSERT_TRUE(raw.open(path_, false, 1000, &error)) << error;
  EXPECT_EQ(schemaOf(&raw), kStandingSchema);
  Statement mode;
  ASSERT_TRUE(raw.prepare("PRAGMA journal_mode", &mode, &error)) << error;
  ASSERT_EQ(mode.step(), Statement::kRow);
  EXPECT_EQ(mode.text(0), "wal");
  EXPECT_EQ(store.integrity(), "ok");
}

TEST_F(StandingStoreTest, GamesComeBackAsTheyWentInAndASecondWriteIsANoOp) {
  StandingStore store;
  std::string error;
  ASSERT_TRUE(store.open(path_, StandingStore::Access::WRITE, &error)) << error;
  // The second seed does not fit a signed 64-bit integer.
  const std::vector<GameRecord> written = {gameOf(0, 7, "kelvanor", "greedy"),
                                           gameOf(1, 0xfedcba9876543210ULL, "greedy", "kelvanor"),
                                           gameOf(2, 9, "it's'); DROP TABLE games;--", "idle")};
  for (const GameRecord& game : written) {
    for (bool first : {true, false}) {
      // Starts as the opposite of the expected value, so a call that leaves it untouched fails the
      // check.
      bool added = !first;
      ASSERT_TRUE(store.addGame(game, 100, &added, &error)) << error;
      EXPECT_EQ(added, first) << game.index;
    }
  }
  // Six calls leave three rows. The third game's first bot has quotes and SQL in its name, which
  // stay plain text because the name is bound as a value.
  EXPECT_EQ(store.gameCount(&error), 3);
  StandingStore reader;
  ASSERT_TRUE(reader.open(path_, StandingStore::Access::READ, &error)) << error;
  std::vector<GameRecord> read;
  ASSERT_TRUE(reader.games(&read, &error)) << error;
  ASSERT_EQ(read.size(), written.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    // Compares the form that gameKey hashes, so a game that comes back equal also keeps its key.
    EXPECT_EQ(toJson(read[i]).dump(), toJson(written[i]).dump());
  }
}

// The times tell the story: kelvanor's first version is added at 10 and greedy's at 15, a game is
// taken in at 16, kelvanor's second version replaces the first at 20, another game follows at 21,
// and greedy retires at 30. The first game must stay tied to the first version, although that one
// is retired by the time the seats are read.
TEST_F(StandingStoreTest, ANewVersionRetiresTheOldAndGamesTieToTheCurrentOne) {
  StandingStore store;
  std::string error;
  ASSERT_TRUE(store.open(path_, StandingStore::Access::WRITE, &error)) << error;
  BotVersion first{0, "kelvanor", "./kelvanor", "/bots", "", 10, 0};
  BotVersion second{0, "kelvanor", "./kelvanor --fast", "/bots", "ab12", 20, 0};
  BotVersion other{0, "greedy", "greedy", "/bots", "", 15, 0};
  ASSERT_TRUE(store.bots().addVersion(&first, &error)) << error;
  ASSERT_TRUE(store.bots().addVersion(&other, &error)) << error;
  bool added = false;
  ASSERT_TRUE(store.addGame(gameOf(0, 1, "kelvanor", "greedy"), 16, &added, &error)) << error;
  ASSERT_TRUE(store.bots().addVersion(&second, &error)) << error;
  ASSERT_TRUE(store.addGame(gameOf(1, 2, "kelvanor", "greedy"), 21, &added, &error)) << error;
  ASSERT_TRUE(store.bots().retire("greedy", 30, &error)) << error;
  // After 30 greedy has no current version left, so a second retire finds nothing to act on and
  // must say so.
  EXPECT_FALSE(store.bots().retire("greedy", 31, &error));
  EXPECT_EQ(error, "no bot greedy plays in the league");
  EXPECT_FALSE(store.bots().retire("nobody", 31, &error));

  std::vector<BotVersion> versions;
  ASSERT_TRUE(store.bots().versions(&versions, &error)) << error;
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(versions[0].retired, 20);  // retired by the new version
  EXPECT_EQ(versions[1].retired, 30);
  EXPECT_EQ(versions[2].retired, 0);
  EXPECT_EQ(versions[2].sha256, "ab12");
  EXPECT_EQ(versions[0].sha256, "");

  Database raw;
  ASSERT_TRUE(raw.open(path_, false, 1000, &error)) << error;
  Statement seats;
  ASSERT_TRUE(raw.prepare("SELECT version FROM seats WHERE bot = 'kelvanor' ORDER BY game", &seats,
                          &error))
      << error;
  ASSERT_EQ(seats.step(), Statement::kRow);
  // The ids were 0 when the versions were built; addVersion fills them in through its pointer,
  // which lets the seats be checked against them.
  EXPECT_EQ(seats.integer(0), first.id);
  ASSERT_EQ(seats.step(), Statement::kRow);
  EXPECT_EQ(seats.integer(0), second.id);
  std::vector<GameRecord> games;
  ASSERT_TRUE(store.games(&games, &error)) << error;
  EXPECT_EQ(games.size(), 2u);  // the retired versions' games are kept
}

// The raw writer deletes the seats but does not commit. In WAL mode the reader still opens at once
// and finds both seats of the committed game.
TEST_F(StandingStoreTest, AReaderNeitherWritesNorWaitsForAnOpenWrite) {
  StandingStore store;
  std::string error;
  ASSERT_TRUE(store.open(path_, StandingStore::Access::WRITE, &error)) << error;
  bool added = false;
  ASSERT_TRUE(store.addGame(gameOf(0, 1, "a", "b"), 1, &added, &error)) << error;
  Database writer;
  ASSERT_TRUE(writer.open(path_, true, 1000, &error)) << error;
  ASSERT_TRUE(writer.exec("BEGIN IMMEDIATE; DELETE FROM seats;", &error)) << error;
  StandingStore reader;
  ASSERT_TRUE(reader.open(path_, StandingStore::Access::READ, &error)) << error;
  std::vector<GameRecord> games;
  ASSERT_TRUE(reader.games(&games, &error)) << error;  // the last committed state
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].players.size(), 2u);
  // Frees the write lock first, so that the refusal below comes from the reader's read-only
  // connection and not from a wait for this writer.
  ASSERT_TRUE(writer.exec("ROLLBACK", &error)) << error;
  EXPECT_FALSE(reader.addGame(gameOf(1, 2, "a", "b"), 2, &added, &error));
  EXPECT_EQ(store.gameCount(&error), 1);
}

TEST_F(StandingStoreTest, ADatabaseOfANewerSchemaIsRefused) {
  std::string error;
  {
    // In a scope of its own, so that this connection is closed before the store opens the file.
    Database raw;
    ASSERT_TRUE(raw.open(path_, true, 1000, &error)) << error;
    ASSERT_TRUE(raw.exec("PRAGMA user_version = 7", &error)) << error;
  }
  StandingStore store;
  EXPECT_FALSE(store.open(path_, StandingStore::Access::WRITE, &error));
  // open puts the path in front of migrateStanding's message, hence a search for the part that
  // matters.
  EXPECT_NE(error.find("schema 7, newer than this league's 1"), std::string::npos) << error;
  StandingStore reader;
  // The reader never gets to migrateStanding; its own comparison in open, 7 against 1, turns the
  // file down.
  EXPECT_FALSE(reader.open(path_, StandingStore::Access::READ, &error));
}

TEST_F(StandingStoreTest, SettingsAndSnapshotsComeBack) {
  StandingStore store;
  std::string error;
  ASSERT_TRUE(store.open(path_, StandingStore::Access::WRITE, &error)) << error;
  nlohmann::json settings;
  // No league is set yet: the call must fail and still leave the message empty, which tells this
  // case from a real error.
  EXPECT_FALSE(store.league(&settings, &error));
  EXPECT_EQ(error, "");
  ASSERT_TRUE(store.setLeague({{"ticks", 600}, {"seed", 4}}, 5, &error)) << error;
  EXPECT_FALSE(store.setLeague({{"ticks", 1}}, 6, &error));  // one league a file
  ASSERT_TRUE(store.league(&settings, &error)) << error;
  EXPECT_EQ(settings.at("ticks"), 600);
  ASSERT_TRUE(store.addSnapshot(50, {{"a", 10, -5, 25}, {"b", -10, -25, 5}}, &error)) << error;
  // The later snapshot leaves out b, so the single point expected below shows that ratings of the
  // snapshot at 50 are not mixed in.
  ASSERT_TRUE(store.addSnapshot(60, {{"a", 12, -2, 26}}, &error)) << error;
  std::int64_t taken = 0;
  std::vector<SnapshotRating> points;
  ASSERT_TRUE(store.lastSnapshot(&taken, &points, &error)) << error;
  EXPECT_EQ(taken, 60);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].bot, "a");
  EXPECT_DOUBLE_EQ(points[0].high, 26);
}

TEST_F(StandingStoreTest, ProgramDigests) {
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The temporary stream is destroyed at the end of this statement, so the bytes are written and
  // the file closed before a digest is taken.
  std::ofstream(dir_ + "/bot") << "abc";
  std::filesystem::create_directory(dir_ + "/folder");
  // The digest is that of the file named by the command's first word, with leading blanks skipped
  // and a relative path taken from the folder. Thus "  ../bot x" run from dir_/folder reaches
  // dir_/bot. An empty digest stands for no regular file found that way.
  const struct {
    std::string command;
    std::string folder;
    std::string digest;
  } kCases[] = {
      {dir_ + "/bot --flag", "", sha256Hex("abc")},
      {"./bot", dir_, sha256Hex("abc")},
      {"  ../bot x", dir_ + "/folder", sha256Hex("abc")},
      {"bot", dir_, ""},  // looked up on the PATH: no file named
      {"./missing", dir_, ""},
      {"./folder", dir_, ""},  // not a regular file
      {"", dir_, ""},
  };
  for (const auto& row : kCases) {
    // Adds the command to a failure's message, since the rows of the table share one EXPECT_EQ.
    SCOPED_TRACE(row.command);
    EXPECT_EQ(programDigest(row.command, row.folder), row.digest);
  }
}

}  // namespace
}  // namespace league
