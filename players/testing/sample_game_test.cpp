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

#include "arena/replay/replay_reader.h"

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
  std::string replay_path;
};

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the arena with `flags` and the two players `bots` (command lines),
// its folder under `tag`, and reads what it wrote in `run` there. The arena
// is bounded by its own turn time-out and by `timeout`, so the wait ends.
Game playArena(const std::string& flags, const std::string& first_bot,
               const std::string& second_bot, const std::string& tag, const std::string& run) {
  fs::path folder =
      fs::path(testing::TempDir()) / ("players-e2e-" + tag + "-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::path output = folder / "arena-output.txt";
  std::string command = "timeout -k 5 120 " + shellQuote(KELVANOR_ARENA_PATH) + " " + flags +
                        " --turn-timeout 1000 --bot " + shellQuote(first_bot) + " --bot " +
                        shellQuote(second_bot) + " --out " + shellQuote(folder.string()) + " >" +
                        shellQuote(output.string()) + " 2>&1";
  Game game;
  int raw = std::system(command.c_str());
  game.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  game.output = readWhole(output);
  std::string summary = readWhole(folder / run / "summary.json");
  game.summary = json::parse(summary, nullptr, false);
  arena::ReplayReader replay;
  std::string error;
  game.replay_path = (folder / run / ("replay-" + std::to_string(kSeed) + ".jsonl.gz")).string();
  EXPECT_TRUE(replay.open(game.replay_path, &error) && replay.readAll(&game.replay, &error))
      << error << "\n" << game.output;
  return game;
}

// Plays `bot` (a command line) against kelvanor.
Game playAgainstKelvanor(const std::string& bot, const std::string& tag) {
  return playArena("--clock lockstep --seed " + std::to_string(kSeed) + " --ticks " +
                       std::to_string(kTicks),
                   bot, shellQuote(KELVANOR_PLAYER_PATH), tag, "seed-" + std::to_string(kSeed));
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

// The tick records of a replay by tick.
std::vector<json> ticksOf(const Game& game) {
  std::vector<json> ticks;
  for (const json& record : game.replay) {
    if (record.value("type", "") == "tick") ticks.push_back(record);
  }
  return ticks;
}

TEST(SampleGameTest, AGameStartedFromATickRepeatsTheOriginalFromThere) {
  // Greedy decides from the state alone, so started again from a tick it
  // sends what it sent in the original game from there on.
  const std::string greedy = shellQuote(PLAYERS_GREEDY_PATH);
  const Game original = playArena("--clock lockstep --seed " + std::to_string(kSeed) +
                                      " --ticks " + std::to_string(kTicks),
                                  greedy, greedy, "from-original", "seed-" + std::to_string(kSeed));
  ASSERT_EQ(original.status, 0) << original.output;
  const std::vector<json> before = ticksOf(original);
  ASSERT_EQ(before.size(), static_cast<std::size_t>(kTicks + 1));
  // A keyframe's tick and ticks inside a segment.
  for (const int from : {20, 23, 47}) {
    SCOPED_TRACE("from tick " + std::to_string(from));
    const Game again = playArena("--clock lockstep --from " + shellQuote(original.replay_path) +
                                     " --tick " + std::to_string(from),
                                 greedy, greedy, "from-" + std::to_string(from),
                                 "seed-" + std::to_string(kSeed) + "-from-" + std::to_string(from));
    ASSERT_EQ(again.status, 0) << again.output;
    const json& header = again.replay.front();
    EXPECT_EQ(header.at("from").at("tick").get<int>(), from);
    EXPECT_EQ(header.at("seed").get<int>(), kSeed);
    const std::vector<json> after = ticksOf(again);
    ASSERT_EQ(after.size(), before.size() - static_cast<std::size_t>(from)) << again.output;
    int winds = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
      const json& expected = before[static_cast<std::size_t>(from) + i];
      SCOPED_TRACE("tick " + expected.at("tick").dump());
      EXPECT_EQ(after[i].at("tick"), expected.at("tick"));
      EXPECT_EQ(after[i].at("clouds"), expected.at("clouds"));
      if (i == 0) continue;  // the commands that led to the first tick came before the start
      EXPECT_EQ(after[i].at("commands"), expected.at("commands"));
      EXPECT_EQ(after[i].at("events"), expected.at("events"));
      winds += static_cast<int>(after[i].at("commands").size());
    }
    EXPECT_GT(winds, 0) << "the players steered after the start";
    EXPECT_EQ(again.replay.back().at("end"), original.replay.back().at("end"));
  }
}

}  // namespace
