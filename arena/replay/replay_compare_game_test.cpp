// `arena compare` on the replays of whole lockstep games on port 1986: two
// games of the same seed and bots are the same game, and the same seed with
// one bot changed parts at the first tick whose states differ.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "arena/replay/replay_reader.h"
#include "arena/server/arena_server.h"

namespace arena {
namespace {

std::string playLockstep(const std::string& name, const std::vector<std::string>& bots) {
  Options options;
  options.has_seed = true;
  options.seed = 23;
  options.clock = ClockMode::LOCKSTEP;
  options.ticks = 60;
  options.bots = bots;
  options.out = ::testing::TempDir() + "replay-compare-game-" + name;
  std::filesystem::remove_all(options.out);
  std::ostringstream out;
  ArenaServer server(options, out);
  std::string error;
  if (!server.listen(&error)) {
    ADD_FAILURE() << error << " (is something else listening on port 1986?)";
    return "";
  }
  EXPECT_EQ(server.run(), 0) << out.str();
  return server.replayPath();
}

struct Compared {
  int status = -1;
  std::string out;
};

// The arena's own `compare`, as a user runs it.
Compared arenaCompare(const std::string& a, const std::string& b) {
  const std::string command =
      std::string("'") + KELVANOR_ARENA_PATH + "' compare --json '" + a + "' '" + b + "' 2>&1";
  Compared compared;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return compared;
  char buffer[4096];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) compared.out.append(buffer, read);
  const int status = ::pclose(pipe);
  compared.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return compared;
}

// The first tick at which the records' clouds differ, read apart from
// `arena compare`: -1 when none does.
int firstDifferingState(const std::string& a, const std::string& b, nlohmann::json* commands_a,
                        nlohmann::json* commands_b) {
  ReplayReader reader_a;
  ReplayReader reader_b;
  std::string error;
  EXPECT_TRUE(reader_a.open(a, &error)) << error;
  EXPECT_TRUE(reader_b.open(b, &error)) << error;
  for (const int tick : reader_a.ticks()) {
    nlohmann::json record_a;
    nlohmann::json record_b;
    if (!reader_a.readTick(tick, &record_a, &error) ||
        !reader_b.readTick(tick, &record_b, &error)) {
      ADD_FAILURE() << error;
      return -1;
    }
    if (record_a["clouds"] != record_b["clouds"]) {
      *commands_a = record_a["commands"];
      *commands_b = record_b["commands"];
      return tick;
    }
  }
  return -1;
}

TEST(ReplayCompareGameTest, SameSeedAndBotsAreTheSameGameAndAChangedBotParts) {
  const std::string first = playLockstep("first", {KELVANOR_PLAYER_PATH, KELVANOR_PLAYER_PATH});
  const std::string again = playLockstep("again", {KELVANOR_PLAYER_PATH, KELVANOR_PLAYER_PATH});
  const std::string idle = playLockstep("idle", {KELVANOR_PLAYER_PATH, PLAYERS_IDLE_PATH});
  ASSERT_FALSE(first.empty() || again.empty() || idle.empty());
  const Compared same = arenaCompare(first, again);
  EXPECT_EQ(same.status, 0) << same.out;
  const nlohmann::json same_json = nlohmann::json::parse(same.out);
  EXPECT_EQ(same_json["same"], true);
  EXPECT_EQ(same_json["by"], "digests");
  EXPECT_EQ(same_json["same_to_tick"], 60);

  nlohmann::json commands_a;
  nlohmann::json commands_b;
  const int expected = firstDifferingState(first, idle, &commands_a, &commands_b);
  ASSERT_GE(expected, 0) << "kelvanor and idle played the same game";
  const Compared differ = arenaCompare(first, idle);
  EXPECT_EQ(differ.status, 1) << differ.out;
  const nlohmann::json json = nlohmann::json::parse(differ.out);
  EXPECT_EQ(json["same"], false);
  EXPECT_EQ(json["by"], "digests");
  EXPECT_EQ(json["first_tick"], expected);
  EXPECT_EQ(json["same_to_tick"], expected - 1);
  EXPECT_FALSE(json["clouds"].empty());
  EXPECT_EQ(json["commands"]["a"], commands_a);
  EXPECT_EQ(json["commands"]["b"], commands_b);
  // The idle player sends nothing: what differs is what the other one sent.
  for (const nlohmann::json& command : json["commands"]["b"]) EXPECT_NE(command["player"], 1);
  EXPECT_NE(json["commands"]["a"], json["commands"]["b"]);
}

}  // namespace
}  // namespace arena
