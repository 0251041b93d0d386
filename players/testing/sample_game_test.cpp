// Plays one short lockstep game of each sample player against kelvanor in
// the arena built here, and reads what the arena wrote of it. The games own
// port 1986 while they run.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "arena/replay_reader.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kSeed = 3;
constexpr int kTicks = 60;

// `text` as one word of /bin/sh.
std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

struct Game {
  int status = -1;  // the arena's exit status
  std::string output;
  json summary;
  std::vector<json> replay;  // header, ticks, footer
};

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Plays `bot` (a command line) against kelvanor. The arena is bounded by
// its own turn time-out and by `timeout`, so the wait ends.
Game playAgainstKelvanor(const std::string& bot, const std::string& tag) {
  fs::path folder =
      fs::path(testing::TempDir()) / ("players-e2e-" + tag + "-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::path output = folder / "arena-output.txt";
  std::string command = "timeout -k 5 120 " + shellQuote(KELVANOR_ARENA_PATH) +
                        " --clock lockstep --seed " + std::to_string(kSeed) + " --ticks " +
                        std::to_string(kTicks) + " --turn-timeout 1000 --bot " + shellQuote(bot) +
                        " --bot " + shellQuote(shellQuote(KELVANOR_PLAYER_PATH)) + " --out " +
                        shellQuote(folder.string()) + " >" + shellQuote(output.string()) + " 2>&1";
  Game game;
  int raw = std::system(command.c_str());
  game.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  game.output = readWhole(output);
  fs::path run = folder / ("seed-" + std::to_string(kSeed));
  std::string summary = readWhole(run / "summary.json");
  game.summary = json::parse(summary, nullptr, false);
  arena::ReplayReader replay;
  std::string error;
  const fs::path replay_path = run / ("replay-" + std::to_string(kSeed) + ".jsonl.gz");
  EXPECT_TRUE(replay.open(replay_path.string(), &error) && replay.readAll(&game.replay, &error))
      << error;
  return game;
}

struct Commands {
  int winds = 0;
  int accepted = 0;  // answered "OK"
};

// The WIND commands of player `number` over the replay's ticks.
Commands windsOf(const Game& game, int number) {
  Commands commands;
  for (const json& record : game.replay) {
    if (!record.is_object() || record.value("type", "") != "tick") continue;
    for (const json& command : record.at("commands")) {
      if (command.at("player").get<int>() != number) continue;
      if (command.at("command").get<std::string>().rfind("WIND ", 0) != 0) continue;
      ++commands.winds;
      if (command.at("result").get<std::string>() == "OK") ++commands.accepted;
    }
  }
  return commands;
}

// Checks that both players joined, played without a fault and ended their
// processes with status 0, and returns the sample player's WIND commands.
Commands expectCleanGame(const Game& game, const std::string& name) {
  EXPECT_EQ(game.status, 0) << game.output;
  EXPECT_TRUE(game.summary.is_object()) << game.output;
  EXPECT_GE(game.replay.size(), 2u) << game.output;
  if (!game.summary.is_object() || game.replay.size() < 2) return {};

  const json& players = game.summary.at("players");
  EXPECT_EQ(players.size(), 2u);
  int number = -1;
  bool kelvanor_joined = false;
  for (const json& player : players) {
    std::string player_name = player.at("name").get<std::string>();
    SCOPED_TRACE(player_name);
    EXPECT_EQ(player.at("process").get<std::string>(), "exit 0");
    EXPECT_EQ(player.at("bad_commands").get<int>(), 0);
    EXPECT_EQ(player.at("timeouts").get<int>(), 0);
    if (player_name == "kelvanor") kelvanor_joined = true;
    if (player_name == name) {
      number = player.at("number").get<int>();
      std::string log = readWhole(player.at("log").get<std::string>());
      EXPECT_EQ(log.rfind("Socket connected\n", 0), 0u) << log;
      EXPECT_NE(log.find("GAME_OVER rank "), std::string::npos) << log;
    }
  }
  EXPECT_TRUE(kelvanor_joined);
  EXPECT_NE(number, -1) << name << " did not join";

  const json& header = game.replay.front();
  EXPECT_EQ(header.value("type", ""), "header");
  EXPECT_EQ(header.at("players").size(), 2u);
  const json& footer = game.replay.back();
  EXPECT_EQ(footer.value("type", ""), "footer");
  EXPECT_LE(footer.value("ticks", kTicks + 1), kTicks);
  return number == -1 ? Commands{} : windsOf(game, number);
}

TEST(SampleGameTest, IdleNeverSteers) {
  Game game = playAgainstKelvanor(shellQuote(PLAYERS_IDLE_PATH), "idle");
  Commands commands = expectCleanGame(game, "idle");
  EXPECT_EQ(commands.winds, 0);
}

TEST(SampleGameTest, GreedySteers) {
  Game game = playAgainstKelvanor(shellQuote(PLAYERS_GREEDY_PATH), "greedy");
  Commands commands = expectCleanGame(game, "greedy");
  EXPECT_GT(commands.winds, 0);
  EXPECT_GT(commands.accepted, 0);
}

TEST(SampleGameTest, PybotSteers) {
  Game game = playAgainstKelvanor(shellQuote(PLAYERS_PYTHON) + " " + shellQuote(PLAYERS_PYBOT_PATH),
                                  "pybot");
  Commands commands = expectCleanGame(game, "pybot");
  EXPECT_GT(commands.winds, 0);
  EXPECT_GT(commands.accepted, 0);
}

}  // namespace
