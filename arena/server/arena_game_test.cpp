// Whole games between real kelvanor players on port 1986.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arena/replay/gzip_member.h"
#include "arena/replay/replay_reader.h"
#include "arena/server/arena_server.h"

namespace arena {
namespace {

// Gives an empty string for a file that is not there, so callers that need the file must check for
// that.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Game {
  // Stays -1 when the server could not listen, so a test that asks for status 0 fails instead of
  // looking at a game that was never played.
  int status = -1;
  std::string output;
  std::string replay_path;
  std::string replay;
};

// Plays one whole game in this process, with the bots as processes of their own, and returns once
// the arena has finished. Errors of the arena go to std::cerr, because the server is given only
// the output stream. The games share one port, so tests that play at the same time on one machine
// get in each other's way.
Game playLockstep(const std::string& name, std::uint64_t seed, int ticks) {
  Options options;
  options.has_seed = true;
  options.seed = seed;
  options.clock = ClockMode::LOCKSTEP;
  options.ticks = ticks;
  options.bots = {KELVANOR_PLAYER_PATH, KELVANOR_PLAYER_PATH};
  options.out = ::testing::TempDir() + "arena-game-" + name;
  // Clears what an earlier run left under the same name, so that the files read afterwards are
  // this game's.
  std::filesystem::remove_all(options.out);
  std::ostringstream out;
  ArenaServer server(options, out);
  std::string error;
  Game game;
  if (!server.listen(&error)) {
    ADD_FAILURE() << error << " (is something else listening on port 1986?)";
    return game;
  }
  game.status = server.run();
  game.output = out.str();
  // Asked for only after run(), which sets the path once it knows the game's folder.
  game.replay_path = server.replayPath();
  game.replay = readFile(game.replay_path);
  return game;
}

TEST(ArenaGameTest, SameSeedSamePlayersSameReplay) {
  const Game first = playLockstep("first", 11, 120);
  const Game second = playLockstep("second", 11, 120);
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_EQ(second.status, 0) << second.output;
  // Two replays that could not be read would both be empty and compare equal.
  ASSERT_FALSE(first.replay.empty());
  // Byte for byte but for the bots' member, which holds their reply times.
  EXPECT_TRUE(replayWithoutBots(first.replay) == replayWithoutBots(second.replay))
      << "the replays of two runs differ";
  for (const Game* game : {&first, &second}) {
    // Shows that there was a bots' member to take out, so the comparison above did not pass for
    // want of one.
    EXPECT_LT(replayWithoutBots(game->replay).size(), game->replay.size());
    ReplayReader reader;
    std::string error;
    ASSERT_TRUE(reader.openBytes(replayWithoutBots(game->replay), &error)) << error;
    EXPECT_TRUE(reader.bots().empty());
  }
}

TEST(ArenaGameTest, KelvanorPlayersMakeAGameWorthWatching) {
  const Game game = playLockstep("watch", 3, 300);
  ASSERT_EQ(game.status, 0) << game.output;
  std::vector<nlohmann::json> records;
  ReplayReader reader;
  std::string error;
  ASSERT_TRUE(reader.openBytes(game.replay, &error) && reader.readAll(&records, &error)) << error;
  // At least the header, one tick and the footer, so that front() and back() are the records they
  // are taken for below.
  ASSERT_GE(records.size(), 3u);
  const nlohmann::json& header = records.front();
  const nlohmann::json& footer = records.back();
  ASSERT_EQ(header["players"].size(), 2u);
  std::set<int> player_clouds;
  // Events name clouds, not players, so the header's cloud ids are what ties an event to a player.
  for (const auto& player : header["players"]) player_clouds.insert(player["cloud"].get<int>());

  int winds = 0;
  int eaten_by_players = 0;
  for (const auto& record : records) {
    if (record["type"] != "tick") continue;
    // Counts every command recorded, whatever its text or result.
    winds += static_cast<int>(record["commands"].size());
    for (const auto& event : record["events"]) {
      // The type is tested first because "by" is looked up in a const record, where operator[]
      // needs the key to be there.
      if (event["type"] == "vanish" && player_clouds.count(event["by"].get<int>())) {
        ++eaten_by_players;
      }
    }
  }
  EXPECT_GT(winds, 10);
  EXPECT_GE(eaten_by_players, 2);
  // The limit is 300 ticks, but a game may end sooner; fewer than 30 would be too little to watch.
  EXPECT_GE(footer["ticks"].get<int>(), 30) << "over too soon";
  EXPECT_NE(game.output.find("replay: " + game.replay_path), std::string::npos) << game.output;

  const std::string folder = std::filesystem::path(game.replay_path).parent_path().string();
  for (const char* log : {"/player-1.log", "/player-2.log"}) {
    SCOPED_TRACE(log);
    // rfind with position 0 matches only at the start of the text, so the log must begin with
    // these two lines.
    EXPECT_EQ(readFile(folder + log).rfind("Socket connected\nWELCOME kelvanor\n", 0), 0u);
  }
  const nlohmann::json summary = nlohmann::json::parse(readFile(folder + "/summary.json"));
  for (const auto& player : summary["players"]) {
    // After the game the arena waits up to five seconds for the players to leave and their
    // programs to end; each must have ended with status 0.
    EXPECT_EQ(player["process"], "exit 0");
    EXPECT_GT(player["latency_ms"]["samples"].get<int>(), 0);
  }
}

// `text` as one word of /bin/sh.
std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote in the text closes the word, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

TEST(ArenaGameTest, TheArenaRefusesAReplayToStartFromWithStatus2AndWhy) {
  const std::filesystem::path folder = ::testing::TempDir() + "arena-game-refused";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "a-directory");
  // A header member of 40 MiB of zeros, in about 40 KB.
  const std::string bomb = (folder / "bomb.jsonl.gz").string();
  {
    // One block of 1 MiB is added 40 times, so the test never holds the 40 MiB itself.
    const std::string zeros(std::size_t{1} << 20, '\0');
    std::string member;
    GzipWriter writer;
    writer.begin(&member);
    for (int i = 0; i < 40; ++i) writer.add(zeros);
    ASSERT_TRUE(writer.finish());
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the arena opens it.
    std::ofstream(bomb, std::ios::binary) << member;
  }
  const std::string directory = (folder / "a-directory").string();
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {bomb, "the replay's header inflates past 1 MiB"},
      {directory, directory + " is a directory, not a regular file: it is not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string output = (folder / "arena-output.txt").string();
    const std::string command =
        "timeout -k 5 60 " + shellQuote(KELVANOR_ARENA_PATH) + " --clock lockstep --from " +
        shellQuote(c.path) + " --tick 5 --bot " + shellQuote(KELVANOR_PLAYER_PATH) + " --bot " +
        shellQuote(KELVANOR_PLAYER_PATH) + " --out " + shellQuote((folder / "out").string()) +
        " >" + shellQuote(output) + " 2>&1";
    // The arena runs as a program of its own, since the exit status and the message come from
    // main. If it hangs, timeout ends it after 60 seconds and exits with another status than 2,
    // which fails the test.
    const int raw = std::system(command.c_str());
    // WEXITSTATUS has a meaning only for a process that exited, and -1 means that the shell was
    // not started at all.
    ASSERT_TRUE(raw != -1 && WIFEXITED(raw)) << raw;
    EXPECT_EQ(WEXITSTATUS(raw), 2) << readFile(output);
    // The text looked for ends in a newline, so nothing may follow the reason on its line.
    EXPECT_NE(
        readFile(output).find("arena: cannot start from tick 5 of " + c.path + ": " + c.why + "\n"),
        std::string::npos)
        << readFile(output);
  }
  std::filesystem::remove_all(folder);
}

// A game whose replay cannot be written is not played: the arena says which
// file it could not write and exits with status 1, its bots are ended, and
// the folder keeps arena.log and every bot's log.
TEST(ArenaGameTest, AReplayThatCannotBeWrittenEndsTheRunWithStatus1AndWhy) {
  Options options;
  options.has_seed = true;
  options.seed = 4;
  options.clock = ClockMode::LOCKSTEP;
  options.ticks = 50;
  options.bots = {KELVANOR_PLAYER_PATH, KELVANOR_PLAYER_PATH};
  options.out = ::testing::TempDir() + "arena-game-unwritable";
  std::filesystem::remove_all(options.out);
  // A folder where the replay would go.
  const std::string replay = options.out + "/seed-4/replay-4.jsonl.gz";
  // A directory cannot be opened as a file to write, even by a user whom file permissions do not
  // stop. The path must be the one the arena makes from the seed, or the game would simply be
  // played.
  std::filesystem::create_directories(replay);
  std::ostringstream out;
  std::ostringstream err;
  ArenaServer server(options, out, err);
  std::string error;
  ASSERT_TRUE(server.listen(&error)) << error << " (is something else listening on port 1986?)";
  // The replay is opened after the players are seated but before the game's clock starts. Without
  // a recorder the arena finishes at once and skips the results, hence no summary.json below.
  EXPECT_EQ(server.run(), 1) << out.str() << err.str();
  // Compared whole, so no second error may come after the first.
  EXPECT_EQ(err.str(), "arena: cannot write " + replay + "\n") << out.str();
  EXPECT_EQ(out.str().find("game over"), std::string::npos) << out.str();
  EXPECT_FALSE(std::filesystem::exists(options.out + "/seed-4/summary.json"));
  const std::string log = readFile(options.out + "/seed-4/arena.log");
  EXPECT_NE(log.find("started bot 2"), std::string::npos) << log;
  // This line is logged only once the replay is open, while the bots' starts are logged before
  // that.
  EXPECT_EQ(log.find("game starts"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists(options.out + "/seed-4/player-1.log"));
  // The folder in the way must still be there, neither removed nor replaced by a file.
  EXPECT_TRUE(std::filesystem::is_directory(replay));
}

}  // namespace
}  // namespace arena
