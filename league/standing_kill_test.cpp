// A writer of the standing league's record killed with SIGKILL at many
// points: the database must stay whole, every game the writer reported
// taken in must be there exactly once, and writing must go on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "league/standing_store.h"

namespace league {
namespace {

constexpr int kRounds = 30;
constexpr int kGamesARound = 400;  // the most a writer gets to write

GameRecord gameNumbered(int index) {
  GameRecord record;
  record.index = index;
  record.seed = static_cast<std::uint64_t>(index) * 7919;
  record.ticks = 300;
  record.end = "time up";
  for (int seat = 0; seat < 3; ++seat) {
    PlayerOutcome player;
    player.bot = "bot" + std::to_string((index + seat) % 5);
    player.rank = seat + 1;
    player.vapour = 100.0 * (3 - seat);
    player.left = "played to the end";
    record.players.push_back(player);
  }
  return record;
}

// The writer: takes games in, a version of a bot now and then, and reports
// each game on `report` once its transaction has committed. Never returns.
[[noreturn]] void writeUntilKilled(const std::string& path, int round, int report) {
  StandingStore store;
  std::string error;
  if (!store.open(path, StandingStore::Access::WRITE, &error)) _exit(3);
  for (int i = 0; i < kGamesARound; ++i) {
    const int index = round * kGamesARound + i;
    if (i % 5 == 0) {
      BotVersion version{0, "bot" + std::to_string(i % 3), "./bot --v" + std::to_string(index),
                         "/bots", "", index, 0};
      if (!store.bots().addVersion(&version, &error)) _exit(4);
    }
    bool added = false;
    if (!store.addGame(gameNumbered(index), index, &added, &error) || !added) _exit(5);
    if (write(report, &index, sizeof index) != sizeof index) _exit(6);
  }
  _exit(0);
}

TEST(StandingKillTest, AWriterKilledAnywhereLosesOnlyWhatItHadNotReported) {
  char folder[] = "/tmp/standing-kill-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/league.db";
  std::map<int, int> reported;  // game index -> times reported
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      close(pipe_ends[0]);
      writeUntilKilled(path, round, pipe_ends[1]);
    }
    close(pipe_ends[1]);
    // Killed after a few games, at a point within the next that moves from
    // round to round: in a transaction, in its commit, between two.
    int index = 0;
    for (int wait_for = round % 4; wait_for > 0; --wait_for) {
      ASSERT_EQ(read(pipe_ends[0], &index, sizeof index), static_cast<ssize_t>(sizeof index));
      ++reported[index];
    }
    usleep(static_cast<useconds_t>((round * 397) % 4000));
    kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;
    while (read(pipe_ends[0], &index, sizeof index) == static_cast<ssize_t>(sizeof index)) {
      ++reported[index];
    }
    close(pipe_ends[0]);

    StandingStore store;
    std::string error;
    ASSERT_TRUE(store.open(path, StandingStore::Access::WRITE, &error)) << error;
    ASSERT_EQ(store.integrity(), "ok");
    std::vector<GameRecord> games;
    ASSERT_TRUE(store.games(&games, &error)) << error;
    std::map<int, int> held;
    for (const GameRecord& game : games) {
      ++held[game.index];
      EXPECT_EQ(game.players.size(), 3u) << game.index;  // a game is whole or absent
    }
    for (const auto& [game, times] : reported) {
      ASSERT_EQ(times, 1) << game;
      ASSERT_EQ(held[game], 1) << "game " << game << " was reported taken in";
    }
    for (const auto& [game, times] : held) ASSERT_EQ(times, 1) << game;
    std::vector<BotVersion> versions;
    ASSERT_TRUE(store.bots().versions(&versions, &error)) << error;
    std::map<std::string, int> current;
    for (const BotVersion& version : versions) current[version.name] += version.retired == 0;
    for (const auto& [name, count] : current) EXPECT_LE(count, 1) << name;
  }
  // And the record goes on: a game reported before is not taken twice.
  StandingStore store;
  std::string error;
  ASSERT_TRUE(store.open(path, StandingStore::Access::WRITE, &error)) << error;
  ASSERT_FALSE(reported.empty());
  bool added = true;
  ASSERT_TRUE(store.addGame(gameNumbered(reported.begin()->first), 0, &added, &error)) << error;
  EXPECT_FALSE(added);
  ASSERT_TRUE(store.addGame(gameNumbered(-1), 0, &added, &error)) << error;
  EXPECT_TRUE(added);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace league
