/*
 * Plays short two-player games straight through Simulation and ReplayWriter, then checks what a
 * comparison says of the files they leave. writeGame turns a Script into a replay and keeps the
 * digests it took on the way. compare opens two replays and returns the ReplayComparison, while
 * runWords goes through runCompare to see the exit status and both output streams. Later tests
 * feed the same kind of files to the compare page and look up its embedded data. The tests share
 * nothing but the temp folder, where testPath keeps their files apart by test name.
 */
#include "arena/replay/replay_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "arena/replay/compare_page.h"
#include "arena/replay/replay.h"
#include "arena/replay/replay_compare_command.h"
#include "arena/replay/replay_reader.h"
#include "arena/replay/viewer_page.h"
#include "arena/replay/world_digest.h"

namespace arena {
namespace {

// A seeded game of two players in which player 1 may steer once: the
// replay a lockstep arena would write of it.
struct Script {
  // The tests fill a Script by position, so the order of these fields matters: {1986, 25, 7} is
  // the default game with a wind at tick 7, and {77} changes the seed alone.
  std::uint64_t seed = 1986;
  // Tick 0 counts too, so 25 ticks are numbered 0 to 24.
  int ticks = 25;
  // -1 matches no tick, so no wind is sent. 0 would send none either, since writeGame applies
  // commands from tick 1 on.
  int wind_tick = -1;  // the tick whose record holds player 1's one WIND
  // Changes how the file is laid out and not the world, so games that differ here alone must
  // compare as the same.
  int keyframe_every = 10;
  double nudge = 0;  // added to the first storm's x before tick 0, by hand
};

// The digests are computed apart from the writer, so that a test can check the ones the file holds
// against them. The index into them is the tick number.
struct Written {
  std::string path;
  std::vector<std::uint64_t> digests;  // the world's, tick by tick
};

// Needs a running test, since current_test_info() is null outside one. Within one test a repeated
// name is the same path, so table loops that write "a" or "b" on each turn replace the file of the
// turn before.
std::string testPath(const std::string& name) {
  return ::testing::TempDir() + "replay-compare-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
}

// The rules are the same for each game, so the world depends on the script's seed, wind_tick and
// nudge alone; ticks and keyframe_every affect what is recorded of it. Tick 0 is the world as set
// up, and each later tick is one step of the simulation.
Written writeGame(const std::string& name, const Script& script) {
  Rules rules;
  rules.rainclouds = 40;
  rules.width = 400;
  rules.height = 300;
  Simulation world(rules, script.seed);
  nlohmann::json players = nlohmann::json::array();
  WorldCloud placed;
  placed.kind = Kind::THUNDERSTORM;
  placed.x = 100 + script.nudge;
  placed.y = 100;
  placed.vapour = 50;
  // Ids follow the order of placing: this storm gets 0 and the players' storms 1 and 2. A test
  // looks for player 1's storm as id 2, so placing another cloud before the players would break
  // it.
  world.place(placed);
  for (int player = 0; player < 2; ++player) {
    const int cloud = world.addPlayer(player);
    players.push_back(
        {{"number", player}, {"name", "p" + std::to_string(player)}, {"cloud", cloud}, {"bot", ""}});
  }
  world.seedRainclouds();
  Written written;
  written.path = testPath(name) + ".jsonl.gz";
  ReplayWriter writer(written.path, script.keyframe_every);
  EXPECT_TRUE(writer.ok());
  writer.header(script.seed, "lockstep", rules, players);
  for (int tick = 0; tick < script.ticks; ++tick) {
    std::vector<CommandRecord> commands;
    std::vector<Event> events;
    if (tick > 0) {
      // The wind goes in before world.tick(), so the record of wind_tick already shows its effect:
      // a wind at tick 7 makes 7 the first tick to differ and 6 the last one the same. The numbers
      // given to applyWind and the recorded text have to agree.
      if (tick == script.wind_tick) {
        world.applyWind(1, 3, -4);
        commands.push_back({1, "WIND 3 -4", "OK"});
      }
      events = world.tick();
    }
    // Taken from the very state the writer records next, so digests[t] and the record of tick t
    // describe one world.
    written.digests.push_back(worldDigest(world.clouds()));
    writer.tick(world, commands, events);
  }
  EXPECT_TRUE(writer.footer({{"end", "tick limit"}, {"ticks", script.ticks - 1}}));
  return written;
}

// The same game as a format 1 file, which has no digests.
std::string formatOneCopy(const std::string& name, const std::string& replay) {
  ReplayReader reader;
  std::string error;
  std::vector<nlohmann::json> records;
  EXPECT_TRUE(reader.open(replay, &error)) << error;
  EXPECT_TRUE(reader.readAll(&records, &error)) << error;
  const std::string path = testPath(name) + ".jsonl";
  // Plain JSON lines, without gzip. The stream closes when the function returns, so the file is
  // complete before the caller opens it.
  std::ofstream out(path, std::ios::binary);
  for (nlohmann::json& record : records) {
    // Just the header is changed. The other records go out as readAll gives them, so the clouds
    // and commands stay those of the source replay.
    if (record["type"] == "header") {
      record["format"] = 1;
      record.erase("keyframe_every");
    }
    out << record.dump() << "\n";
  }
  return path;
}

// Uses EXPECT because it returns a value: gtest's ASSERT macros compile only in functions that
// return void.
ReplayComparison compare(const std::string& a, const std::string& b) {
  ReplayReader reader_a;
  ReplayReader reader_b;
  std::string error;
  ReplayComparison result;
  EXPECT_TRUE(reader_a.open(a, &error)) << error;
  EXPECT_TRUE(reader_b.open(b, &error)) << error;
  EXPECT_TRUE(compareReplays(reader_a, reader_b, &result, &error)) << error;
  return result;
}

TEST(ReplayCompareTest, TheWriterKeepsTheWorldsDigestOfEveryTick) {
  const Written game = writeGame("game", Script{});
  ReplayReader reader;
  std::string error;
  ASSERT_TRUE(reader.open(game.path, &error)) << error;
  EXPECT_EQ(reader.digests(), game.digests);
  ASSERT_EQ(reader.ticks().size(), 25u);
  // Worlds that differ have other digests: the game moves on every tick.
  for (std::size_t t = 1; t < game.digests.size(); ++t) {
    EXPECT_NE(game.digests[t], game.digests[t - 1]) << "tick " << t;
  }
}

TEST(ReplayCompareTest, FindsTheFirstTickAtWhichTheWorldsDiffer) {
  // For the same game first_tick is -1 and same_to_tick is the last tick. When one replay runs
  // out, first_tick is the first tick it lacks and only_in names the replay that has it: B cut to
  // 20 ticks ends at 19, so tick 20 is only in 'a'. Another seed differs at tick 0 already, which
  // leaves -1 as the last tick the same.
  const struct {
    const char* name;
    Script a;
    Script b;
    bool same;
    int first_tick;
    char only_in;
    int same_to_tick;
  } cases[] = {
      {"the same game", {}, {}, true, -1, 0, 24},
      // Other segments, the same game.
      {"other keyframes", {}, {1986, 25, -1, 3}, true, -1, 0, 24},
      {"a wind at tick 7", {}, {1986, 25, 7}, false, 7, 0, 6},
      {"winds at other ticks", {1986, 25, 12}, {1986, 25, 9}, false, 9, 0, 8},
      {"another seed", {}, {77}, false, 0, 0, -1},
      {"B ends sooner", {}, {1986, 20}, false, 20, 'a', 19},
      {"A ends sooner", {1986, 3}, {}, false, 3, 'b', 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ReplayComparison result =
        compare(writeGame("a", c.a).path, writeGame("b", c.b).path);
    EXPECT_EQ(result.same, c.same);
    EXPECT_EQ(result.by, "digests");
    EXPECT_EQ(result.first_tick, c.first_tick);
    EXPECT_EQ(result.only_in, c.only_in);
    EXPECT_EQ(result.from_tick, 0);
    EXPECT_EQ(result.last_tick, c.same_to_tick);
  }
}

TEST(ReplayCompareTest, TellsTheCloudsThatDifferAndTheCommandsBefore) {
  const ReplayComparison result =
      compare(writeGame("a", {}).path, writeGame("b", {1986, 25, 7}).path);
  ASSERT_FALSE(result.same);
  EXPECT_EQ(result.commands_a, nlohmann::json::array());
  EXPECT_EQ(result.commands_b,
            nlohmann::json::parse(R"([{"command":"WIND 3 -4","player":1,"result":"OK"}])"));
  // Player 1's storm (id 2: the storm placed by hand is 0) and no other.
  ASSERT_EQ(result.clouds.size(), 1u);
  const CloudDifference& cloud = result.clouds[0];
  EXPECT_EQ(cloud.id, 2);
  ASSERT_TRUE(cloud.a && cloud.b);
  EXPECT_EQ(cloud.b->owner, 1);
  // Each velocity is held to the hundredth and may be off by 0.005, so their difference may be off
  // by 0.01. The bound adds a little for floating point.
  EXPECT_NEAR(cloud.b->vx - cloud.a->vx, 3, 0.011);
  EXPECT_NEAR(cloud.b->vy - cloud.a->vy, -4, 0.011);
  EXPECT_LT(cloud.b->vapour, cloud.a->vapour);  // a wind costs vapour
}

// Where one replay lacks the digests (format 1, or written before them),
// the clouds of each tick decide, to the hundredth the replays hold.
TEST(ReplayCompareTest, FallsBackOnTheStatesWhereOneReplayLacksDigests) {
  const std::string a = writeGame("a", {}).path;
  const std::string b = writeGame("b", {1986, 25, 7}).path;
  const std::string old_a = formatOneCopy("old-a", a);
  const std::string old_b = formatOneCopy("old-b", b);
  const struct {
    const char* name;
    std::string a;
    std::string b;
    bool same;
    int first_tick;
  } cases[] = {
      {"format 2 and its format 1 copy", a, old_a, true, -1},
      {"two format 1 files of one game", old_a, old_a, true, -1},
      {"a format 1 file of the other game", a, old_b, false, 7},
      {"format 1 files of two games", old_b, old_a, false, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ReplayComparison result = compare(c.a, c.b);
    EXPECT_EQ(result.by, "states");
    EXPECT_EQ(result.same, c.same);
    EXPECT_EQ(result.first_tick, c.first_tick);
    // At tick 7 the wind has changed player 1's storm alone, so one cloud is listed whichever side
    // lacks the digests.
    if (!c.same) {
      EXPECT_EQ(result.clouds.size(), 1u);
    }
  }
}

// The digests are of the world itself, finer than the hundredths a replay
// shows: a world a millionth apart differs by them, and not by the states.
TEST(ReplayCompareTest, DigestsTellWorldsApartBelowTheHundredths) {
  const std::string a = writeGame("a", {}).path;
  Script nudged;
  nudged.nudge = 1e-6;
  const std::string b = writeGame("b", nudged).path;
  const ReplayComparison by_digests = compare(a, b);
  EXPECT_FALSE(by_digests.same);
  EXPECT_EQ(by_digests.first_tick, 0);
  // The games differ, yet there is no cloud to list: the differences come from the recorded
  // hundredths, where the nudged x of 100.000001 is 100.00 like the other. An empty list therefore
  // does not mean the same game.
  EXPECT_TRUE(by_digests.clouds.empty());
  EXPECT_TRUE(compare(a, formatOneCopy("old-b", b)).same);
}

TEST(ReplayCompareTest, TheTextSaysWhereTheGamesPart) {
  // Two fields are enough here because a ReplayComparison starts out as the same game from tick 0.
  ReplayComparison same;
  same.by = "digests";
  same.last_tick = 24;
  ReplayComparison differ;
  differ.same = false;
  differ.by = "states";
  differ.from_tick = 3;
  differ.last_tick = 6;
  differ.first_tick = 7;
  WorldCloud storm;
  storm.id = 2;
  storm.kind = Kind::THUNDERSTORM;
  storm.x = 10.5;
  storm.vx = 1;
  storm.vapour = 90;
  storm.owner = 1;
  WorldCloud steered = storm;
  steered.vx = 4;
  steered.vapour = 89.25;
  WorldCloud rain;
  rain.id = 9;
  rain.x = 3;
  rain.y = 4;
  rain.vapour = 12.5;
  // One cloud in both replays and one in B alone, to cover both forms of the text. Cloud 2 lists
  // just the fields that changed (vx 4 - 1 = +3.00, vapour 89.25 - 90 = -0.75). Cloud 9 has no A
  // side to subtract from, so it is written out whole.
  differ.clouds = {{2, storm, steered}, {9, std::nullopt, rain}};
  differ.commands_a = nlohmann::json::array();
  differ.commands_b = {{{"player", 1}, {"command", "WIND 3 0"}, {"result", "OK"}}};
  const nlohmann::json players = {{{"number", 0}, {"name", "p0"}}, {{"number", 1}, {"name", "p1"}}};
  nlohmann::json other_players = players;
  // A player whose name differs between the replays is shown with both names, as "p1 / idle",
  // while p0 is shown once.
  other_players[1]["name"] = "idle";
  EXPECT_EQ(comparisonText(same, players, players),
            "the same game: ticks 0 to 24, the same world at each (by the worlds' digests)\n");
  EXPECT_EQ(comparisonText(differ, players, other_players),
            "the games differ from tick 7 (by the clouds of each tick); ticks 3 to 6 are the "
            "same\n"
            "tick 7: 2 clouds differ (A / B, and the change)\n"
            "  cloud 2: vx 1.00 / 4.00 (+3.00), vapour 90.00 / 89.25 (-0.75)\n"
            "  cloud 9: only in B (RAINCLOUD, owner -1, x 3.00, y 4.00, vx 0.00, vy 0.00, "
            "vapour 12.50)\n"
            "sent since tick 6:\n"
            "  player 0 (p0): A nothing; B nothing\n"
            "  player 1 (p1 / idle): A nothing; B WIND 3 0 (OK)\n");
  // Key order does not matter when JSON objects are compared, but a missing or extra key fails.
  // This therefore also pins what is left out: "change" holds only the fields that changed, and is
  // absent for cloud 9, whose "a" is null.
  EXPECT_EQ(comparisonJson(differ, "a.jsonl.gz", "b.jsonl.gz"),
            nlohmann::json::parse(R"({"same":false,"by":"states","a":"a.jsonl.gz",
              "b":"b.jsonl.gz","from_tick":3,"same_to_tick":6,"first_tick":7,"only_in":null,
              "clouds":[{"id":2,
                "a":{"id":2,"kind":"THUNDERSTORM","owner":1,"vapour":90.0,"vx":1.0,"vy":0.0,
                     "x":10.5,"y":0.0},
                "b":{"id":2,"kind":"THUNDERSTORM","owner":1,"vapour":89.25,"vx":4.0,"vy":0.0,
                     "x":10.5,"y":0.0},
                "change":{"vapour":-0.75,"vx":3.0}},
               {"id":9,"a":null,
                "b":{"id":9,"kind":"RAINCLOUD","owner":-1,"vapour":12.5,"vx":0.0,"vy":0.0,
                     "x":3.0,"y":4.0}}],
              "commands":{"a":[],"b":[{"command":"WIND 3 0","player":1,"result":"OK"}]}})"));
  // For the same game first_tick, only_in, clouds and commands are absent rather than null, so
  // whoever reads this JSON has to look at "same" first.
  EXPECT_EQ(comparisonJson(same, "a", "b"),
            nlohmann::json::parse(R"({"same":true,"by":"digests","a":"a","b":"b",
              "from_tick":0,"same_to_tick":24})"));
}

struct CompareRun {
  int status;
  std::string out;
  std::string err;
};

// Keeps the two streams apart, so that a test can check that a refused run leaves `out` empty and
// that a good one leaves `err` empty.
CompareRun runWords(const std::vector<std::string>& words) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = runCompare(words, out, err);
  return {status, out.str(), err.str()};
}

TEST(ReplayCompareTest, ExitsZeroForTheSameGameAndOneForADifference) {
  const std::string a = writeGame("a", {}).path;
  const std::string a_again = writeGame("a-again", {}).path;
  const std::string b = writeGame("b", {1986, 25, 7}).path;
  CompareRun run = runWords({a, a_again});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "the same game: ticks 0 to 24, the same world at each (by the worlds' digests)\n");
  EXPECT_EQ(run.err, "");
  run = runWords({"--json", a, b});
  EXPECT_EQ(run.status, 1) << run.err;
  ASSERT_EQ(run.out.back(), '\n');
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);  // one line
  const nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["same"], false);
  EXPECT_EQ(json["first_tick"], 7);
  EXPECT_EQ(json["commands"]["b"][0]["command"], "WIND 3 -4");
  run = runWords({a, b});
  EXPECT_EQ(run.status, 1);
  // rfind from position 0 can match only at the very start, so this pins the opening line and
  // leaves the lines after it free.
  EXPECT_EQ(run.out.rfind("the games differ from tick 7 (by the worlds' digests); ticks 0 to 6 "
                          "are the same\n",
                          0),
            0u)
      << run.out;
}

// A file the reader refuses is named with the reader's own reason.
TEST(ReplayCompareTest, AFileItCannotReadExitsTwoWithTheReadersReason) {
  const std::string good = writeGame("good", {}).path;
  std::string bytes;
  std::string error;
  ASSERT_TRUE(readRegularFile(good, kMaxReplayFileBytes, &bytes, &error)) << error;
  // The temporary stream is destroyed at the end of its statement, which flushes and closes the
  // file before the path is handed back.
  const auto write = [](const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
  };
  const std::string folder = testPath("folder");
  std::filesystem::create_directories(folder);
  const std::string cases[] = {
      testPath("missing"),
      folder,
      write(testPath("empty"), ""),
      write(testPath("text"), "hello\n"),
      write(testPath("cut"), bytes.substr(0, bytes.size() - 10)),  // no index trailer
      write(testPath("no-format"), "{\"type\":\"header\",\"format\":9}\n"),
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    ReplayReader reader;
    std::string why;
    // The reason is asked of the reader itself, so the test holds runCompare to passing it on word
    // for word without fixing the wording here.
    ASSERT_FALSE(reader.open(path, &why));
    // The bad file takes each place in turn. The exact match on `err` also shows that the good
    // file adds no message of its own.
    for (const auto& words : {std::vector<std::string>{good, path},
                              std::vector<std::string>{path, good, "--json"}}) {
      const CompareRun run = runWords(words);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "arena: " + path + ": " + why + "\n");
    }
  }
  // A first file that fails does not keep the second from being tried: the missing one and the
  // empty one give a line each.
  const CompareRun both = runWords({cases[0], cases[2]});
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(std::count(both.err.begin(), both.err.end(), '\n'), 2) << both.err;
}

TEST(ReplayCompareTest, RefusesWordsItDoesNotTake) {
  // --html takes the word after it as its file, so {"a", "--html", "b"} leaves one replay, and as
  // the last word it has nothing to take.
  const struct {
    std::vector<std::string> words;
    const char* err;
  } cases[] = {
      {{}, "arena: compare: give two replays, not 0; see arena compare --help\n"},
      {{"a"}, "arena: compare: give two replays, not 1; see arena compare --help\n"},
      {{"a", "b", "c"}, "arena: compare: give two replays, not 3; see arena compare --help\n"},
      {{"a", "--page", "b"}, "arena: compare: unknown flag --page; see arena compare --help\n"},
      {{"a", "b", "--html"}, "arena: compare: --html needs a file; see arena compare --help\n"},
      {{"a", "--html", "b"}, "arena: compare: give two replays, not 1; see arena compare --help\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const CompareRun run = runWords(c.words);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  // Help is given without any replay, although an empty list of words is refused above.
  const CompareRun help = runWords({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, compareUsage());
}

// The text of the script element `id` of a page.
std::string scriptData(const std::string& page, const std::string& id) {
  const std::string open = "<script id=\"" + id + "\" type=\"application/base64\">";
  const std::size_t at = page.find(open);
  if (at == std::string::npos) return "";
  const std::size_t from = at + open.size();
  // Base64 has no '<', so the first closing tag after the opening one ends this element's data.
  return page.substr(from, page.find("</script>", from) - from);
}

// Comparing encoded text lets a test check whole embedded files byte for byte without decoding the
// page.
std::string base64Of(const std::string& bytes) {
  std::istringstream in(bytes);
  std::ostringstream out;
  EXPECT_TRUE(writeBase64(in, out));
  return out.str();
}

TEST(ReplayCompareTest, TheComparePageOpensBeforeTheFirstDifferenceWithItsCloudsMarked) {
  // The page opens five ticks before the first difference, but not before tick 0: 7 - 5 = 2, while
  // 3 - 5 = -2 becomes 0. With no difference it opens at 0.
  const struct {
    const char* name;
    Script b;
    int open_tick;
  } cases[] = {
      {"a wind at tick 7", {1986, 25, 7}, 2},
      {"a wind at tick 3", {1986, 25, 3}, 0},  // no earlier than the first tick
      {"the same game", {}, 0},
  };
  const std::string a = writeGame("a", {}).path;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string b = writeGame("b", c.b).path;
    const ReplayComparison comparison = compare(a, b);
    EXPECT_EQ(compareOpenTick(comparison), c.open_tick);
    const nlohmann::json json = comparePageJson(comparison, "x", "y");
    EXPECT_EQ(json["open_tick"], c.open_tick);
    ASSERT_EQ(json["marks"].size(), comparison.clouds.size());
    for (std::size_t i = 0; i < comparison.clouds.size(); ++i) {
      EXPECT_EQ(json["marks"][i], comparison.clouds[i].id);
    }
    // True of these cases, where the wind changes a cloud by more than a hundredth. Worlds that
    // differ by their digests alone would have no clouds to mark.
    EXPECT_EQ(comparison.same, comparison.clouds.empty());
  }
}

TEST(ReplayCompareTest, TheComparePageHoldsBothReplaysAndEscapesTheirNames) {
  const std::string a = writeGame("a", {}).path;
  const std::string b = writeGame("b", {1986, 25, 7}).path;
  const ReplayComparison comparison = compare(a, b);
  std::ostringstream page;
  std::string error;
  // Holds characters that HTML gives a meaning, and a closing script tag that would end a data
  // element early if it went in raw.
  const std::string name = "<b>\"x\"</script>&";
  ASSERT_TRUE(writeComparePage(a, b, comparison, name, "b", page, &error)) << error;
  const std::string text = page.str();
  // The embedded comparison carries the name too, but in base64, so the raw form must not turn up
  // anywhere in the page.
  EXPECT_EQ(text.find(name), std::string::npos);
  EXPECT_NE(text.find("A: &lt;b&gt;&quot;x&quot;&lt;/script&gt;&amp;</h2>"), std::string::npos);
  std::string bytes_a, bytes_b;
  ASSERT_TRUE(readRegularFile(a, kMaxReplayFileBytes, &bytes_a, &error)) << error;
  ASSERT_TRUE(readRegularFile(b, kMaxReplayFileBytes, &bytes_b, &error)) << error;
  EXPECT_EQ(scriptData(text, "replay-a"), base64Of(bytes_a));
  EXPECT_EQ(scriptData(text, "replay-b"), base64Of(bytes_b));
  EXPECT_EQ(scriptData(text, "viewer-page"), base64Of(viewerTemplate()));
  const nlohmann::json json = comparePageJson(comparison, name, "b");
  EXPECT_EQ(scriptData(text, "comparison"), base64Of(json.dump()));
  // A replay gone before the page is written: no page, and why.
  std::ostringstream none;
  EXPECT_FALSE(writeComparePage(a, testPath("missing"), comparison, "a", "b", none, &error));
  EXPECT_EQ(error, "cannot read " + testPath("missing"));
}

TEST(ReplayCompareTest, HtmlWritesTheComparePageAndKeepsTheExitStatus) {
  const std::string a = writeGame("a", {}).path;
  const std::string b = writeGame("b", {1986, 25, 7}).path;
  const std::string page = testPath("page.html");
  CompareRun run = runWords({a, b, "--html", page});
  EXPECT_EQ(run.status, 1) << run.err;
  std::string text, error;
  ASSERT_TRUE(readRegularFile(page, kMaxReplayFileBytes, &text, &error)) << error;
  // On the command line the replays are named by their paths as given, so the expected JSON is
  // built with a and b as the names.
  EXPECT_EQ(scriptData(text, "comparison"),
            base64Of(comparePageJson(compare(a, b), a, b).dump()));
  // A page it cannot write: exit 2 with why, and no page left.
  const std::string folder = testPath("no-such-folder") + "/page.html";
  run = runWords({a, b, "--html", folder});
  // The games differ, which alone would give 1; a page that cannot be written outweighs that.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "arena: compare: cannot write " + folder + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace arena
