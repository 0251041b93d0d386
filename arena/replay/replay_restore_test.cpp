/*
 * Plays scripted games, records them as replays, and checks that restoring one at a tick gives
 * back the world that stood there. playGame keeps a copy of the world beside each tick it writes,
 * so sameWorld has an exact original to compare with. Worlds are moved by step, whose commands
 * follow from the tick and the number of players in, so an original and its restored twin can be
 * played on alike. Other tests cover a start from another replay's tick, format 1, and files that
 * must be refused.
 */
#include "arena/replay/replay_restore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "arena/game/protocol.h"
#include "arena/replay/replay.h"

namespace arena {
namespace {

// The running test's name is part of the path, so tests that both write game.jsonl.gz do not
// overwrite each other. Call it inside a test: outside one, current_test_info() is null.
std::string tempPath(const std::string& name) {
  return ::testing::TempDir() + "replay-restore-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

Rules crowdedRules() {
  Rules rules;
  rules.rainclouds = 200;
  rules.width = 800;
  rules.height = 600;
  rules.respawn_every = 3;  // new rainclouds draw from the generator all game
  rules.tick_limit = 60;
  return rules;
}

// The scripted commands of a tick: player 0 steers every tick, player 1
// every third, with a WIND now and then that costs more than it has.
std::vector<std::pair<int, std::string>> scriptFor(int tick) {
  // dx stays within -3 to 3 and dy within -2 to 2. Tick 10 gives 10 % 7 - 3 = 0 and 10 % 5 - 2 =
  // -2, so "WIND 0 -2".
  std::vector<std::pair<int, std::string>> script = {
      {0, "WIND " + std::to_string(tick % 7 - 3) + " " + std::to_string(tick % 5 - 2)}};
  if (tick % 3 == 0) script.push_back({1, "WIND 2 -1"});
  // The refusal is recorded like any other reply, and the restore compares replies, so it has to
  // refuse at ticks 11 and 22 as well.
  if (tick % 11 == 0) script.push_back({1, "WIND 500 500"});  // refused
  return script;
}

// A game of two players played on the world's rules: player 1 leaves at
// tick `leave_at`. Keeps the world as it stood at every tick.
struct Played {
  std::vector<Simulation> worlds;  // by tick
  std::string path;
};

// Plays one tick: commands first, then tick(). Players numbered `players_in` or higher are
// skipped, so 1 leaves player 0 alone to steer. Both output lists are replaced, not added to.
void step(Simulation* world, int players_in, std::vector<CommandRecord>* commands,
          std::vector<Event>* events) {
  commands->clear();
  const int tick = world->tickNumber() + 1;
  for (const auto& [player, line] : scriptFor(tick)) {
    if (player >= players_in) continue;
    const Command command = parseCommand(line);
    std::string reply = windReply(world->applyWind(player, command.dx, command.dy));
    // The restore drops the last character of its own reply before comparing, so the recorded one
    // must be cut alike.
    reply.pop_back();
    commands->push_back({player, line, reply});
  }
  *events = world->tick();
}

// Writes ticks 0 to `ticks`. A `leave_at` beyond `ticks` keeps both players in to the end.
// `recorded_rules` goes into the header alone, while the world runs on crowdedRules(), so a test
// can record rules the game was not played by.
Played playGame(const std::string& path, int ticks, int leave_at, int keyframe_every,
                const Rules& recorded_rules) {
  Played game;
  game.path = path;
  const Rules rules = crowdedRules();
  Simulation world(rules, 77);
  nlohmann::json players = nlohmann::json::array();
  for (int player = 0; player < 2; ++player) {
    const int cloud = world.addPlayer(player);
    players.push_back({{"number", player},
                       {"name", "p" + std::to_string(player)},
                       {"cloud", cloud},
                       {"bot", "./bot " + std::to_string(player)}});
  }
  // Comes after the players, the order the restore repeats. It checks the header's cloud ids
  // against those addPlayer gives there, so the two orders must stay the same.
  world.seedRainclouds();
  ReplayWriter writer(path, keyframe_every);
  writer.header(77, "lockstep", recorded_rules, players);
  writer.tick(world, {}, {});
  game.worlds.push_back(world);
  std::vector<CommandRecord> commands;
  std::vector<Event> events;
  for (int tick = 1; tick <= ticks; ++tick) {
    step(&world, tick > leave_at ? 1 : 2, &commands, &events);
    // Between the tick and its record, so that the record of tick `leave_at` already shows the
    // cloud without its owner, which is how the restore learns of a departure. Player 1 may still
    // command in that tick and is skipped from the next.
    if (tick == leave_at) world.releasePlayer(1);
    writer.tick(world, commands, events);
    game.worlds.push_back(world);
  }
  EXPECT_TRUE(writer.footer({{"end", "tick limit"}, {"ticks", ticks}}));
  return game;
}

// Compares representations: == would take 0.0 and -0.0 as equal, and a NaN as different from
// itself.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Whether two worlds hold the same clouds to the last bit.
::testing::AssertionResult sameWorld(const Simulation& expected, const Simulation& actual) {
  if (expected.tickNumber() != actual.tickNumber()) {
    return ::testing::AssertionFailure() << "tick " << actual.tickNumber() << ", not "
                                         << expected.tickNumber();
  }
  if (expected.clouds().size() != actual.clouds().size()) {
    return ::testing::AssertionFailure() << actual.clouds().size() << " clouds, not "
                                         << expected.clouds().size();
  }
  // Clouds are compared by position, so their order counts. The generator's state is not looked at
  // here; a test sees it by playing both worlds on.
  for (std::size_t i = 0; i < expected.clouds().size(); ++i) {
    const WorldCloud& a = expected.clouds()[i];
    const WorldCloud& b = actual.clouds()[i];
    if (a.id != b.id || a.kind != b.kind || a.owner != b.owner || !sameBits(a.x, b.x) ||
        !sameBits(a.y, b.y) || !sameBits(a.vx, b.vx) || !sameBits(a.vy, b.vy) ||
        !sameBits(a.vapour, b.vapour)) {
      return ::testing::AssertionFailure() << "cloud " << a.id << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(ReplayRestoreTest, RestoresTheWorldOfAnyTickAndItsRandomStateGoesOn) {
  const Played game = playGame(tempPath("game.jsonl.gz"), 40, 25, 4, crowdedRules());
  // Keyframes, ticks inside a segment, the first and the last; before and
  // after player 1 left.
  for (int tick : {0, 1, 4, 7, 25, 26, 33, 40}) {
    SCOPED_TRACE("tick " + std::to_string(tick));
    std::string error;
    std::unique_ptr<RestoredGame> restored = restoreGame(game.path, tick, &error);
    ASSERT_TRUE(restored) << error;
    EXPECT_EQ(restored->tick, tick);
    EXPECT_EQ(restored->seed, 77u);
    EXPECT_EQ(restored->clock, "lockstep");
    EXPECT_EQ(restored->rules.respawn_every, 3);
    ASSERT_EQ(restored->players.size(), 2u);
    EXPECT_EQ(restored->players[1].bot, "./bot 1");
    EXPECT_TRUE(restored->players[0].in);
    // False from tick 25 itself, since its record was written after the release.
    EXPECT_EQ(restored->players[1].in, tick < 25);
    EXPECT_TRUE(sameWorld(game.worlds[static_cast<std::size_t>(tick)], *restored->world));
    // Played on with the same commands, the restored world stays the
    // original's, raincloud draws included.
    Simulation original = game.worlds[static_cast<std::size_t>(tick)];
    Simulation& again = *restored->world;
    std::vector<CommandRecord> commands;
    std::vector<Event> events;
    // Nine ticks, three times respawn_every, so that a generator left in another state can show in
    // the new rainclouds. From tick 40 this runs to 49, past the end of the replay.
    for (int t = tick + 1; t <= tick + 9; ++t) {
      const int in = t > 25 ? 1 : 2;
      step(&original, in, &commands, &events);
      step(&again, in, &commands, &events);
      // A start at 25 or later never gets here, as the loop begins at tick + 1; there both worlds
      // already carry the release.
      if (t == 25) {
        original.releasePlayer(1);
        again.releasePlayer(1);
      }
    }
    EXPECT_TRUE(sameWorld(original, again));
  }
}

TEST(ReplayRestoreTest, RestoresFromAGameThatStartedFromATickOfAnother) {
  const Played game = playGame(tempPath("game.jsonl.gz"), 30, 100, 4, crowdedRules());
  // The game again from tick 10, written as the arena writes a game started
  // there: its header names the replay and tick, its first tick is 10.
  const std::string path = tempPath("from-10.jsonl.gz");
  {
    Simulation world = game.worlds[10];
    ReplayWriter writer(path, 4);
    nlohmann::json players = {{{"number", 0}, {"name", "p0"}, {"cloud", 0}, {"bot", ""}},
                              {{"number", 1}, {"name", "p1"}, {"cloud", 1}, {"bot", ""}}};
    // The restore follows this link to game.path and goes on from its world at tick 10, so the
    // first replay must still be on disk when this one is read.
    writer.header(77, "lockstep", crowdedRules(), players, {{"replay", game.path}, {"tick", 10}});
    writer.tick(world, {}, {});
    std::vector<CommandRecord> commands;
    std::vector<Event> events;
    for (int tick = 11; tick <= 30; ++tick) {
      step(&world, 2, &commands, &events);
      writer.tick(world, commands, events);
    }
    ASSERT_TRUE(writer.footer({{"end", "tick limit"}, {"ticks", 30}}));
  }
  for (int tick : {10, 17}) {
    SCOPED_TRACE("tick " + std::to_string(tick));
    std::string error;
    std::unique_ptr<RestoredGame> restored = restoreGame(path, tick, &error);
    ASSERT_TRUE(restored) << error;
    EXPECT_TRUE(sameWorld(game.worlds[static_cast<std::size_t>(tick)], *restored->world));
  }
  std::string error;
  // Tick 9 is in the first replay but not in this one, and the range is checked on the named file
  // before its link is followed.
  EXPECT_FALSE(restoreGame(path, 9, &error));
  EXPECT_NE(error.find("it holds ticks 10 to 30"), std::string::npos) << error;
}

TEST(ReplayRestoreTest, RestoresFromAFormat1Replay) {
  const Played game = playGame(tempPath("game.jsonl.gz"), 12, 100, 4, crowdedRules());
  // The same game as format 1 lines: the header, and every tick whole.
  std::string lines;
  {
    Simulation world = game.worlds[0];
    nlohmann::json header = {{"type", "header"}, {"format", 1}, {"seed", 77},
                             {"clock", "lockstep"}, {"rules", rulesJson(crowdedRules())}};
    // Cloud ids 0 and 1 must be those addPlayer hands out, or the restore stops before the first
    // tick.
    header["players"] = {{{"number", 0}, {"name", "p0"}, {"cloud", 0}, {"bot", ""}},
                         {{"number", 1}, {"name", "p1"}, {"cloud", 1}, {"bot", ""}}};
    lines = header.dump() + "\n";
    appendTickRecord(&lines, world, {}, {});
    lines += "\n";
    std::vector<CommandRecord> commands;
    std::vector<Event> events;
    for (int tick = 1; tick <= 12; ++tick) {
      step(&world, 2, &commands, &events);
      appendTickRecord(&lines, world, commands, events);
      lines += "\n";
    }
  }
  const std::string path = tempPath("format1.jsonl");
  writeFile(path, lines);
  std::string error;
  std::unique_ptr<RestoredGame> restored = restoreGame(path, 9, &error);
  ASSERT_TRUE(restored) << error;
  EXPECT_TRUE(sameWorld(game.worlds[9], *restored->world));
}

// A format 1 replay whose header asks for more clouds than the arena serves.
std::string beyondTheArena() {
  Rules rules;
  rules.rainclouds = 20000;
  nlohmann::json header = {{"type", "header"}, {"format", 1}, {"seed", 1}, {"clock", "lockstep"},
                           {"rules", rulesJson(rules)}};
  header["players"] = {{{"number", 0}, {"name", "p0"}, {"cloud", 0}, {"bot", ""}}};
  // A tick 0 record is needed to get past the range check. Its empty cloud list is not compared,
  // since the size of the game is refused earlier.
  return header.dump() + "\n{\"type\":\"tick\",\"tick\":0,\"clouds\":[],\"commands\":[],\"events\":[]}\n";
}

TEST(ReplayRestoreTest, RefusesWhatItCannotRestoreWithAMessage) {
  const Played game = playGame(tempPath("game.jsonl.gz"), 20, 100, 4, crowdedRules());
  const std::string bytes = fileBytes(game.path);
  // A replay whose header gives other rules than its game was played on.
  Rules other = crowdedRules();
  // The world ran with the crowdedRules() value, so a restore on the header's 140 is expected to
  // drift from the recorded clouds by tick 10.
  other.raincloud_max_vapour = 140;
  const Played other_rules = playGame(tempPath("other.jsonl.gz"), 20, 100, 4, other);
  struct Case {
    const char* name;
    std::string bytes;  // empty: the game's own file
    int tick;
    const char* error;
  };
  // The cut file is asked for tick 3, near its start, yet must be refused as a whole.
  const Case cases[] = {
      {"a tick after the last", "", 21, "tick 21 is out of the replay's range: it holds ticks 0 to 20"},
      {"a tick far out", "", 100000, "tick 100000 is out of the replay's range"},
      {"cut short", bytes.substr(0, bytes.size() - 5), 3, "cut short"},
      {"of an unknown format", "{\"type\":\"header\",\"format\":9}\n", 0,
       "replay format 9 is not known"},
      {"not a replay", "hello\n", 0, "not a replay"},
      {"of a world beyond the arena's", beyondTheArena(), 0,
       "the replay's game is beyond what the arena plays: 1 players, 20000 rainclouds"},
      {"of other rules", fileBytes(other_rules.path), 10, "the replay does not repeat: at tick"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = game.path;
    if (!c.bytes.empty()) {
      // These cases share one name, which writeFile truncates each time; the plain-text ones get
      // it too, despite its ending.
      path = tempPath("case.jsonl.gz");
      writeFile(path, c.bytes);
    }
    std::string error;
    EXPECT_FALSE(restoreGame(path, c.tick, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(restoreGame(tempPath("missing.jsonl.gz"), 0, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

}  // namespace
}  // namespace arena
