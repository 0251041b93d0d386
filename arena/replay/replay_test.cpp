/*
 * Checks the text of replay records: tick records against the same data built as nlohmann-json
 * objects and dumped, output and bots records against expected values. The tick tests share two
 * helpers, one giving the record as the arena writes it and one the reference, and compare the two
 * strings whole, so key order, number format and escaping all count. They run over a small world
 * of awkward values and then over a seeded game as it moves. The output and bots tests call their
 * functions directly.
 */
#include "arena/replay/replay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace arena {
namespace {

// The tick record as nlohmann-json objects: what the hand-written record must
// equal byte for byte.
nlohmann::json referenceTick(const Simulation& world, const std::vector<CommandRecord>& commands,
                             const std::vector<Event>& events) {
  // std::round takes halves away from zero: 20.125 becomes 2012.5, then 2013, and so 20.13. A
  // negative value that rounds to zero keeps its sign, so -0.001 is dumped as -0.0.
  auto rounded = [](double value) { return std::round(value * 100.0) / 100.0; };
  nlohmann::json clouds = nlohmann::json::array();
  for (const WorldCloud& cloud : world.clouds()) {
    // The order of the fields here does not reach the text: nlohmann::json sorts an object's keys,
    // so a cloud is dumped from "id", "kind", "owner" to "x", "y".
    clouds.push_back({{"id", cloud.id},
                      {"kind", cloud.kind == Kind::THUNDERSTORM ? "THUNDERSTORM" : "RAINCLOUD"},
                      {"x", rounded(cloud.x)},
                      {"y", rounded(cloud.y)},
                      {"vx", rounded(cloud.vx)},
                      {"vy", rounded(cloud.vy)},
                      {"vapour", rounded(cloud.vapour)},
                      {"owner", cloud.owner}});
  }
  // Made an array from the start, so that a tick without commands dumps [] and not null.
  nlohmann::json received = nlohmann::json::array();
  for (const CommandRecord& command : commands) {
    received.push_back(
        {{"player", command.player}, {"command", command.command}, {"result", command.result}});
  }
  return {{"type", "tick"},
          {"tick", world.tickNumber()},
          {"clouds", clouds},
          {"commands", received},
          {"events", eventsJson(events)}};
}

// The string starts empty because appendTickRecord adds to what it is given; the result is then
// one record alone, comparable with a dump.
std::string tickRecord(const Simulation& world, const std::vector<CommandRecord>& commands,
                       const std::vector<Event>& events) {
  std::string out;
  appendTickRecord(&out, world, commands, events);
  return out;
}

// Two clouds whose numbers sit at the edges of rounding to hundredths: 177.374999 goes down to
// 177.37, 599.999 up to 600, and 0.004 and 1e-9 vanish to 0.
Simulation fixtureWorld() {
  Simulation world(Rules{}, 7);
  WorldCloud storm;
  storm.kind = Kind::THUNDERSTORM;
  storm.x = 318.104;
  storm.y = 37.405;
  storm.vx = -8.0;
  storm.vy = 0.004;
  storm.vapour = 177.374999;
  storm.owner = 0;
  world.place(storm);
  WorldCloud rain;
  rain.x = 0.0;
  rain.y = 599.999;
  rain.vx = -0.001;  // rounds to -0
  rain.vy = 1e-9;
  rain.vapour = 20.125;
  world.place(rain);
  return world;
}

TEST(ReplayTest, TickRecordIsTheBytesOfTheJsonObjects) {
  Simulation world = fixtureWorld();
  // The quote and the backslash must be escaped in JSON, while "<" and "/" are dumped as they are.
  const std::vector<CommandRecord> commands = {
      {0, "WIND 8 8", "OK"},
      {1, "NAME \"</script><b>\\", "ERROR a name is 1 to 32 printable characters"}};
  const std::vector<Event> events = {{Event::ABSORB, 0, 1, 15.000001},
                                     {Event::BOUNCE, 1},
                                     {Event::VANISH, 1, 0, 0.2},
                                     {Event::SPAWN, 2}};
  EXPECT_EQ(tickRecord(world, commands, events), referenceTick(world, commands, events).dump());
  // A world where nothing was placed, with no commands or events, covers the empty lists.
  EXPECT_EQ(tickRecord(Simulation(Rules{}, 1), {}, {}), referenceTick(Simulation(Rules{}, 1), {}, {}).dump());
}

TEST(ReplayTest, TickRecordsOfASeededGameAreTheBytesOfTheJsonObjects) {
  Rules rules;
  rules.rainclouds = 200;
  rules.width = 2000;
  rules.height = 1500;
  Simulation world(rules, 1986);
  for (int player = 0; player < 4; ++player) world.addPlayer(player);
  world.seedRainclouds();
  for (int tick = 0; tick < 30; ++tick) {
    const std::vector<Event> events = world.tick();
    // The events are those of the tick just played, so record and world belong to the same tick
    // number. The first tick that differs ends the test.
    ASSERT_EQ(tickRecord(world, {}, events), referenceTick(world, {}, events).dump())
        << "tick " << world.tickNumber();
  }
}

TEST(ReplayTest, LiveOutputRecordsAreOnePerTickFromTheLineAsked) {
  const std::vector<PrintedLine> lines = {
      {2, "before"}, {3, "@draw point 1 2"}, {3, "\"quoted\""}, {5, "last"}};
  // Starting at index 1 leaves out "before". The two lines of tick 3 share a record, and tick 4,
  // which printed nothing, gets none.
  const std::vector<std::string> records = liveOutputRecords(1, lines, 1);
  const std::vector<std::string> expected = {
      R"({"cut":0,"lines":["@draw point 1 2","\"quoted\""],"player":1,"tick":3,"type":"output"})",
      R"({"cut":0,"lines":["last"],"player":1,"tick":5,"type":"output"})",
  };
  EXPECT_EQ(records, expected);
  // A start just past the last line is allowed and yields no records.
  EXPECT_TRUE(liveOutputRecords(0, lines, lines.size()).empty());
}

// The bots' record names the folder the bots' commands ran in, so that a
// page can give a command that starts them again from anywhere.
TEST(ReplayTest, BotsRecordNamesTheFolderTheBotsRanIn) {
  struct Case {
    std::string folder;
    nlohmann::json expected;  // the record's "folder", null when absent
  };
  const Case cases[] = {
      {"/home/ann/bots", "/home/ann/bots"},
      {"/home/ann/it's \"here\"", "/home/ann/it's \"here\""},
      {"/srv/\xff", "/srv/\xef\xbf\xbd"},  // a byte that is not UTF-8
      {"", nullptr},                        // the system could not tell it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string text = botRecords(0, 250, 64, 1024, {{0, {1.0}, std::nullopt}}, c.folder);
    // Checked apart from the parse, which would accept the text without its newline too.
    ASSERT_EQ(text.back(), '\n');
    const nlohmann::json record = nlohmann::json::parse(text);
    EXPECT_EQ(record["type"], "bots");
    // Asks contains first, since operator[] on a const json requires the key to exist; a missing
    // folder is compared as null.
    EXPECT_EQ(record.contains("folder") ? record["folder"] : nlohmann::json(), c.expected);
  }
  // By default, the arena's own working folder.
  const nlohmann::json record = nlohmann::json::parse(botRecords(0, 250, 64, 1024, {}));
  EXPECT_EQ(record["folder"], std::filesystem::current_path().u8string());
  EXPECT_EQ(workingFolder(), std::filesystem::current_path().u8string());
}

}  // namespace
}  // namespace arena
