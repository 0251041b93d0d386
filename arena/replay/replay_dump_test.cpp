/*
 * Records one small game through ReplayWriter, then runs `arena dump` on it in-process through
 * runDump and compares the status and both streams with what is expected. The expected text comes
 * straight from the simulated world by way of appendTickRecord, so it does not depend on reading
 * the file back. recordedGame builds the replay on first use and the tests of a process share it;
 * tests that need a broken file write a changed copy under testPath. The dump helper wraps runDump
 * for the tests that read its output, while the failing-output test calls runDump itself with a
 * stream of its own.
 */
#include "arena/replay/replay_dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "arena/game/simulation.h"
#include "arena/replay/replay.h"

namespace arena {
namespace {

// Segment k holds ticks 7k to 7k + 6, so 40 ticks make five full segments and a last one of ticks
// 35 to 39. The ranges in the tests below are chosen around these edges and must move with this
// number.
constexpr int kKeyframeEvery = 7;
constexpr int kTicks = 40;  // ticks 0 to 39, in six segments

// Binary mode, since the replay is gzip data. A file that cannot be opened gives an empty string,
// which is why callers check the size before they cut or search the bytes.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// current_test_info() is null outside a running test, so this may be called from within a test but
// not from a global's initialiser.
std::string testPath(const std::string& name) {
  return ::testing::TempDir() + "replay-dump-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
}

// A recorded game in a file, and the line that each of its ticks is, as
// format 1 writes it: a crowded world, so that clouds absorb, vanish and
// reappear, with a command in every tick after the first.
struct Recorded {
  std::string path;
  std::vector<std::string> lines;  // by tick
};

// The static is built by the first call and lives as long as the process, so the file's name
// carries the name of whichever test asked first. Later tests read the same file, and therefore
// none may change or remove it.
const Recorded& recordedGame() {
  static const Recorded game = [] {
    Rules rules;
    rules.rainclouds = 300;
    rules.width = 900;
    rules.height = 700;
    rules.respawn_every = 3;
    Simulation world(rules, 1986);
    nlohmann::json players = nlohmann::json::array();
    for (int player = 0; player < 2; ++player) {
      const int cloud = world.addPlayer(player);
      players.push_back({{"number", player},
                         {"name", "p" + std::to_string(player)},
                         {"cloud", cloud},
                         {"bot", ""}});
    }
    world.seedRainclouds();
    Recorded recorded;
    // A file of the first test's own: the tests may run side by side, each
    // in a process of its own.
    recorded.path = testPath("game.jsonl.gz");
    ReplayWriter writer(recorded.path, kKeyframeEvery);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to return
    // a Recorded.
    EXPECT_TRUE(writer.ok());
    writer.header(1986, "lockstep", rules, players);
    std::vector<Event> events;
    std::vector<CommandRecord> commands;
    for (int tick = 0; tick < kTicks; ++tick) {
      // Tick 0 is the seeded world before any step, with no commands or events. The world is thus
      // stepped kTicks - 1 = 39 times, the number the footer gives.
      if (tick > 0) {
        events = world.tick();
        // Tick 8 gives player 0 the command "WIND 3 -1". The commands are put in the records but
        // not handed to the world, so they do not steer the game here.
        commands = {{tick % 2, "WIND " + std::to_string(tick % 5) + " -1", "OK"}};
      }
      std::string line;
      // The line is taken from the same world, commands and events that the writer gets next,
      // before the world steps on. It is kept without a line feed, which linesOf adds.
      appendTickRecord(&line, world, commands, events);
      recorded.lines.push_back(line);
      writer.tick(world, commands, events);
    }
    EXPECT_TRUE(writer.footer({{"end", "tick limit"}, {"ticks", kTicks - 1}}, ""));
    return recorded;
  }();
  return game;
}

struct Dumped {
  int status;
  std::string out;
  std::string err;
};

Dumped dump(const std::vector<std::string>& words) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = runDump(words, out, err);
  return {status, out.str(), err.str()};
}

// The lines of ticks `first` to `last`, each with its line feed.
std::string linesOf(int first, int last) {
  std::string text;
  for (int tick = first; tick <= last; ++tick) {
    text += recordedGame().lines[static_cast<std::size_t>(tick)] + "\n";
  }
  return text;
}

// Each range is compared byte for byte with the recorded lines, so a missing, extra or reordered
// tick fails as well as a changed one. A range that begins within the replay but runs past its end
// is cut to what is there, with status 0; one that begins past the end is refused in a later test.
TEST(ReplayDumpTest, PrintsTheTicksAskedForAsTheirRecords) {
  const std::string& path = recordedGame().path;
  const struct {
    std::vector<std::string> flags;
    int first, last;
  } cases[] = {
      {{}, 0, kTicks - 1},
      {{"--tick", "0"}, 0, 0},
      {{"--tick", "17"}, 17, 17},       // inside a segment
      {{"--tick", "39"}, 39, 39},       // the last
      {{"--ticks", "5-12"}, 5, 12},     // across segments
      {{"--ticks", "14-20"}, 14, 20},   // a segment whole
      {{"--ticks", "35-100"}, 35, 39},  // what the replay holds of it
      {{"--ticks", "3-3"}, 3, 3},
  };
  for (const auto& row : cases) {
    std::vector<std::string> words = row.flags;
    words.insert(words.begin(), path);
    SCOPED_TRACE(testing::PrintToString(words));
    const Dumped dumped = dump(words);
    EXPECT_EQ(dumped.status, 0);
    EXPECT_EQ(dumped.err, "");
    EXPECT_EQ(dumped.out, linesOf(row.first, row.last));
  }
  // The replay's name may come after its flags.
  EXPECT_EQ(dump({"--tick", "8", path}).out, linesOf(8, 8));
}

TEST(ReplayDumpTest, EachLineIsOneTickWithItsCloudsCommandsAndEvents) {
  const Dumped dumped = dump({recordedGame().path, "--ticks", "1-9"});
  ASSERT_EQ(dumped.status, 0);
  std::istringstream lines(dumped.out);
  std::string line;
  int tick = 1;
  bool absorbed = false;
  while (std::getline(lines, line)) {
    const nlohmann::json record = nlohmann::json::parse(line);
    EXPECT_EQ(record["type"], "tick");
    EXPECT_EQ(record["tick"], tick);
    EXPECT_FALSE(record["clouds"].empty());
    EXPECT_EQ(record["commands"][0]["command"], "WIND " + std::to_string(tick % 5) + " -1");
    for (const nlohmann::json& event : record["events"]) absorbed |= event["type"] == "absorb";
    ++tick;
  }
  // Nine lines move the counter from 1 to 10. Without this check an empty or short dump would
  // pass, as the loop would check fewer lines or none.
  EXPECT_EQ(tick, 10);
  // Shows that the recorded world is crowded enough for its events to be worth testing; changed
  // rules that leave ticks 1 to 9 without an absorb event fail here.
  EXPECT_TRUE(absorbed);
}

// Most rows are refused for their words alone. The last two are well formed and fail on the ticks
// the file holds, so their messages name the path and the range 0-39.
TEST(ReplayDumpTest, RefusesWordsItDoesNotTakeWithStatusTwo) {
  const std::string& path = recordedGame().path;
  const struct {
    std::vector<std::string> words;
    std::string message;  // the start of its first line
  } cases[] = {
      {{}, "arena: dump: which replay?"},
      {{"--tick", "3"}, "arena: dump: which replay?"},
      {{path, "--frames"}, "arena: dump: unknown flag --frames"},
      {{path, "--tick"}, "arena: dump: --tick needs a value"},
      {{path, "--tick", "x"}, "arena: dump: --tick takes a tick number, not \"x\""},
      {{path, "--tick", "-1"}, "arena: dump: --tick takes a tick number"},
      {{path, "--tick", "1.5"}, "arena: dump: --tick takes a tick number"},
      {{path, "--ticks", "5"}, "arena: dump: --ticks takes A-B"},
      {{path, "--ticks", "9-3"}, "arena: dump: --ticks takes A-B"},  // backwards
      {{path, "--ticks", "-3"}, "arena: dump: --ticks takes A-B"},
      {{path, "--ticks", "3-"}, "arena: dump: --ticks takes A-B"},
      {{path, "--ticks", "99999999999999999999-1"}, "arena: dump: --ticks takes A-B"},
      {{path, "--tick", "1", "--ticks", "1-2"}, "arena: dump: give --tick or --ticks once"},
      {{path, path}, "arena: dump: one replay at a time"},
      {{path, "--tick", "40"}, "arena: " + path + " holds ticks 0-39, not tick 40"},
      {{path, "--ticks", "40-60"}, "arena: " + path + " holds ticks 0-39, not ticks 40-60"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::PrintToString(row.words));
    const Dumped dumped = dump(row.words);
    EXPECT_EQ(dumped.status, 2);
    EXPECT_EQ(dumped.out, "");
    // rfind from position 0 can match at the start alone, which makes it a prefix test; the rest
    // of the line is left free.
    EXPECT_EQ(dumped.err.rfind(row.message, 0), 0u) << dumped.err;
    EXPECT_EQ(std::count(dumped.err.begin(), dumped.err.end(), '\n'), 1) << dumped.err;
  }
}

TEST(ReplayDumpTest, RefusesFilesThatAreNoWholeReplayWithStatusTwo) {
  const std::string bytes = fileBytes(recordedGame().path);
  // Keeps the subtraction in the cut-short row from wrapping round, as sizes are unsigned.
  ASSERT_GT(bytes.size(), 100u);
  const std::string folder = testPath("folder");
  std::filesystem::create_directories(folder);
  const struct {
    std::string name;
    std::string bytes;  // written to the file, unless it is the folder
  } cases[] = {
      {"empty", ""},
      {"cut-short", bytes.substr(0, bytes.size() - 10)},  // no index trailer
      {"not-a-replay", "hello\n"},
      {"a-json-line", "{\"type\":\"header\",\"format\":9}\n"},
      {"gzip-garbage", std::string("\x1f\x8b\x08\x00", 4) + std::string(200, 'x')},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string path = testPath(row.name);
    writeFile(path, row.bytes);
    const Dumped dumped = dump({path});
    EXPECT_EQ(dumped.status, 2);
    EXPECT_EQ(dumped.out, "");
    EXPECT_EQ(dumped.err.rfind("arena: " + path + ": ", 0), 0u) << dumped.err;
    std::filesystem::remove(path);
  }
  // Paths that cannot be read as a replay file at all: a folder, a name that does not exist, and a
  // device. They must give the same kind of message as bad contents do.
  for (const std::string& path : {folder, testPath("missing"), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    const Dumped dumped = dump({path, "--tick", "1"});
    EXPECT_EQ(dumped.status, 2);
    EXPECT_EQ(dumped.out, "");
    EXPECT_EQ(dumped.err.rfind("arena: " + path + ": ", 0), 0u) << dumped.err;
  }
}

TEST(ReplayDumpTest, ADamagedSegmentStopsTheDumpAfterTheTicksBeforeIt) {
  std::string bytes = fileBytes(recordedGame().path);
  // The fourth segment (ticks 21 to 27): the fifth gzip member of plain
  // header (the trailers' have an extra field). Inflating a member whose
  // data is spoilt fails, so the reader refuses that segment when it gets
  // to it.
  std::size_t member = 0;
  int found = 0;
  // Starting at byte 1 passes over the header member at byte 0, so the first match is segment 0
  // and the fourth is segment 3, whose ticks are 21 to 27. The length 4 given to the string
  // matters, since the pattern ends in a zero byte.
  for (std::size_t at = 1; at + 3 < bytes.size(); ++at) {
    if (bytes.compare(at, 4, std::string("\x1f\x8b\x08\x00", 4)) == 0 && ++found == 4) {
      member = at;
      break;
    }
  }
  ASSERT_GT(member, 0u);
  // A gzip member without optional fields has a header of 10 bytes, so starting at 12 leaves the
  // header whole and spoils the compressed data. The file's length and its trailers stay as they
  // were, so the replay still opens.
  for (std::size_t at = member + 12; at < member + 40; ++at)
    bytes[at] = static_cast<char>(~bytes[at]);
  const std::string path = testPath("damaged");
  writeFile(path, bytes);
  const Dumped dumped = dump({path});
  EXPECT_EQ(dumped.status, 2);
  // Three whole segments of 7 ticks come before the damage: ticks 0 to 20.
  EXPECT_EQ(dumped.out, linesOf(0, 20));
  EXPECT_EQ(dumped.err.rfind("arena: " + path + ": ", 0), 0u) << dumped.err;
  EXPECT_NE(dumped.err.find("segment"), std::string::npos) << dumped.err;
  std::filesystem::remove(path);
}

TEST(ReplayDumpTest, AnOutputThatFailsEndsWithStatusOne) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{recordedGame().path},
        std::vector<std::string>{recordedGame().path, "--tick", "3"}}) {
    SCOPED_TRACE(testing::PrintToString(words));
    // A stream with no buffer is in a bad state from its construction. Both a full dump and a
    // single tick must report that once, and with status 1 rather than the 2 of a refused replay.
    std::ostream out(nullptr);  // no buffer: every write fails
    std::ostringstream err;
    EXPECT_EQ(runDump(words, out, err), 1);
    EXPECT_EQ(err.str(), "arena: dump: cannot write the ticks\n");
  }
}

TEST(ReplayDumpTest, HelpGoesToTheOutput) {
  const Dumped dumped = dump({"--help"});
  EXPECT_EQ(dumped.status, 0);
  EXPECT_EQ(dumped.out, dumpUsage());
  EXPECT_EQ(dumped.err, "");
  EXPECT_EQ(dumpUsage().rfind("usage: arena dump REPLAY [--tick N | --ticks A-B]\n", 0), 0u);
}

}  // namespace
}  // namespace arena
