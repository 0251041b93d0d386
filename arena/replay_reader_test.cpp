/*
 * Records small seeded games with ReplayWriter and checks that ReplayReader gives the same ticks
 * back, byte for byte. recordGame plays a World and keeps two results of it: the file's bytes, and
 * each tick's record as appendTickRecord writes it straight from the world, which serves as the
 * expected text. sampleGame shares one recording of 40 ticks, 7 to a segment, among the tests, so
 * the segment counts and tick numbers below follow from those two numbers. Further tests cut,
 * damage or mislabel the bytes and look at the error, and the last one reads plain format 1 lines.
 */
#include "arena/replay_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "arena/gzip_member.h"
#include "arena/replay.h"

namespace arena {
namespace {

// Binary mode keeps the gzip bytes as they are. A file that cannot be opened gives an empty
// string, not an error.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A recorded game: the replay's bytes and, for each tick, the record with
// every cloud that format 1 would have written.
struct Recorded {
  std::string bytes;
  // The text of the records, not parsed JSON; the index is the tick number, since a recording
  // starts at tick 0.
  std::vector<std::string> ticks;
  nlohmann::json footer;
};

// A crowded seeded world, so that clouds absorb, vanish and reappear: every
// kind of change a delta holds.
Recorded recordGame(int keyframe_every, int ticks, const std::string& name,
                    const std::string& bots = std::string()) {
  Rules rules;
  rules.rainclouds = 300;
  rules.width = 900;
  rules.height = 700;
  rules.respawn_every = 3;
  // The seed is fixed, so two calls with the same arguments play the same game;
  // SameGameGivesTheSameBytes rests on this.
  World world(rules, 1986);
  nlohmann::json players = nlohmann::json::array();
  for (int player = 0; player < 3; ++player) {
    const int cloud = world.addPlayer(player);
    players.push_back({{"number", player},
                       {"name", "p" + std::to_string(player)},
                       {"cloud", cloud},
                       {"bot", ""}});
  }
  world.seedRainclouds();
  // A file of each test's own: the tests may run side by side.
  const std::string path = ::testing::TempDir() + "replay-reader-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                           name + ".jsonl.gz";
  Recorded game;
  {
    // The writer lives in a block of its own, so it is destroyed before fileBytes reads the file
    // back.
    ReplayWriter writer(path, keyframe_every);
    EXPECT_TRUE(writer.ok());
    writer.header(1986, "lockstep", rules, players);
    std::vector<Event> events;
    std::vector<CommandRecord> commands;
    for (int tick = 0; tick < ticks; ++tick) {
      // Tick 0 is the world before its first step, so it has neither events nor commands. 40 ticks
      // are thus 39 steps, and the footer's "ticks" is 39.
      if (tick > 0) {
        events = world.tick();
        // These commands are only written into the records; the world never gets them. Tick 7, for
        // example, holds "WIND 2 -1" of player 1.
        commands = {{tick % 3, "WIND " + std::to_string(tick % 5) + " -1", "OK"}};
      }
      // The expected text is made from the same world, commands and events as the writer gets, but
      // does not pass through the writer, its deltas or gzip.
      std::string record;
      appendTickRecord(&record, world, commands, events);
      game.ticks.push_back(record);
      writer.tick(world, commands, events);
    }
    // The writer is handed the footer's fields without a type; the record read back must have it,
    // so it is part of what is expected here.
    game.footer = {{"type", "footer"}, {"end", "tick limit"}, {"ticks", ticks - 1}};
    EXPECT_TRUE(writer.footer({{"end", "tick limit"}, {"ticks", ticks - 1}}, bots));
  }
  game.bytes = fileBytes(path);
  std::filesystem::remove(path);
  return game;
}

// Recorded once, by the first test that asks for it, and kept for the rest of the process. It must
// be called from within a running test, because recordGame takes the running test's name for its
// file.
const Recorded& sampleGame() {
  static const Recorded game = recordGame(7, 40, "sample");
  return game;
}

TEST(ReplayReaderTest, ReadsBackEveryTickAsTheWholeRecord) {
  const Recorded& game = sampleGame();
  ReplayReader reader;
  std::string error;
  ASSERT_TRUE(reader.openBytes(game.bytes, &error)) << error;
  EXPECT_EQ(reader.format(), 2);
  EXPECT_EQ(reader.header()["format"], 2);
  EXPECT_EQ(reader.header()["keyframe_every"], 7);
  EXPECT_EQ(reader.header()["players"].size(), 3u);
  EXPECT_EQ(reader.footer(), game.footer);
  ASSERT_EQ(reader.ticks().size(), game.ticks.size());
  std::vector<nlohmann::json> records;
  ASSERT_TRUE(reader.readAll(&records, &error)) << error;
  // Two more than the ticks: the header comes first and the footer last, so tick i is at records[i
  // + 1].
  ASSERT_EQ(records.size(), game.ticks.size() + 2);
  EXPECT_EQ(records.front(), reader.header());
  EXPECT_EQ(records.back(), game.footer);
  for (std::size_t i = 0; i < game.ticks.size(); ++i) {
    SCOPED_TRACE(i);
    // The bytes of the record: -0.0 and 0.0, 12.0 and 12 differ there.
    EXPECT_EQ(records[i + 1].dump(), game.ticks[i]);
  }
  // Five full segments hold ticks 0 to 34 and a sixth the last five. The count also shows that
  // readAll unpacks no segment twice.
  EXPECT_EQ(reader.segmentsDecoded(), 6u);  // 40 ticks, 7 to a segment
}

TEST(ReplayReaderTest, DeltasHoldOnlyWhatChanged) {
  const Recorded& game = sampleGame();
  // Every member of the file, one after another, is plain gzip.
  const auto* data = reinterpret_cast<const unsigned char*>(game.bytes.data());
  // Where the next member starts. gunzipMember tells how many bytes the member took, so the walk
  // needs no index.
  std::size_t at = 0;
  std::vector<nlohmann::json> deltas;
  while (at < game.bytes.size()) {
    std::string text;
    std::size_t used = 0;
    std::string error;
    ASSERT_TRUE(gunzipMember(data + at, game.bytes.size() - at, &text, &used, &error)) << error;
    at += used;
    // The walk counts on a newline at the end of every line, the last one too: end + 1 is then the
    // start of the next line or text.size(), which ends the loop.
    for (std::size_t line = 0, end; line < text.size(); line = end + 1) {
      end = text.find('\n', line);
      const nlohmann::json record = nlohmann::json::parse(text.substr(line, end - line));
      if (record["type"] == "delta") deltas.push_back(record);
    }
  }
  // The keyframes are ticks 0, 7, 14, 21, 28 and 35, which leaves 34 deltas.
  ASSERT_EQ(deltas.size(), 40u - 6u);  // all but the keyframes
  std::size_t moved = 0, changed = 0, gone = 0;
  for (const nlohmann::json& delta : deltas) {
    // The moves lie flat in one array, three elements to a cloud, so 12 elements are 4 moves. The
    // other two arrays are counted by element.
    moved += delta["moved"].size() / 3;
    changed += delta["changed"].size();
    gone += delta["gone"].size();
    // Rainclouds drift, so most clouds move every tick; a move is three
    // small whole numbers in place of a cloud's seven fields.
    EXPECT_LT(3 * delta.dump().size(), game.ticks[delta["tick"].get<std::size_t>()].size());
  }
  // The game exercises every kind of change.
  EXPECT_GT(moved, 0u);
  EXPECT_GT(changed, 0u);
  EXPECT_GT(gone, 0u);
}

TEST(ReplayReaderTest, SeekingDecodesOneSegmentAndTheSameWorld) {
  const Recorded& game = sampleGame();
  // The ticks sit at the edges of segments: 0, 7 and 35 are keyframes, 6, 13, 20 and 34 end a full
  // segment, 1 is the first delta and 39 the last tick of the short segment.
  for (const int tick : {0, 1, 6, 7, 13, 20, 34, 35, 39}) {
    SCOPED_TRACE(tick);
    // A new reader for each tick, so that its count of decoded segments starts at zero and must
    // end at one.
    ReplayReader reader;
    std::string error;
    ASSERT_TRUE(reader.openBytes(game.bytes, &error)) << error;
    nlohmann::json record;
    ASSERT_TRUE(reader.readTick(tick, &record, &error)) << error;
    EXPECT_EQ(record.dump(), game.ticks[static_cast<std::size_t>(tick)]);
    EXPECT_EQ(reader.segmentsDecoded(), 1u);
  }
  ReplayReader reader;
  std::string error;
  ASSERT_TRUE(reader.openBytes(game.bytes, &error)) << error;
  nlohmann::json record;
  // The ticks run from 0 to 39, so 40 is the first number past the end.
  EXPECT_FALSE(reader.readTick(40, &record, &error));
  EXPECT_EQ(error, "the replay holds no tick 40");
}

TEST(ReplayReaderTest, SameGameGivesTheSameBytes) {
  // The second recording goes to a file of another name, so a file name that got into the bytes
  // would fail the comparison.
  const Recorded again = recordGame(7, 40, "again");
  EXPECT_EQ(again.bytes, sampleGame().bytes);
  // A keyframe every tick is a replay of keyframes alone, and still the same game.
  const Recorded keyframes = recordGame(1, 40, "keyframes");
  ReplayReader reader;
  std::string error;
  ASSERT_TRUE(reader.openBytes(keyframes.bytes, &error)) << error;
  nlohmann::json record;
  ASSERT_TRUE(reader.readTick(33, &record, &error)) << error;
  // Tick 33 is a keyframe here but a delta in the sample, five ticks after the keyframe of tick
  // 28; both must give the same record.
  EXPECT_EQ(record.dump(), sampleGame().ticks[33]);
}

TEST(ReplayReaderTest, ReadsWhatTheBotsSaidBesideTheSameGame) {
  // At most 64 bytes are kept of one tick and 1024 of the whole game; only the first limit is
  // reached here.
  BotLines said(64, 1024);
  said.add(0, "hello\n");
  // "b" has no newline yet, so the next piece, of the same tick, goes on with its line.
  said.add(3, "a\nb");
  said.add(3, std::string(100, 'x') + "\n");
  said.finish(39);
  // A reply time of -1 is expected back as null and 1.234 as 1.23. Players 1 and 2 have no lines
  // to give, so their "output" is false and no output record names them.
  const std::string bots = botRecords(
      0, 250, 64, 1024, {{0, {1.234, -1, 7}, &said}, {1, {}, nullptr}, {2, {0.5}, nullptr}});
  const Recorded game = recordGame(7, 40, "bots", bots);
  ReplayReader reader;
  std::string error;
  ASSERT_TRUE(reader.openBytes(game.bytes, &error)) << error;
  // Of the 70 bytes kept, "hello" and its newline are 6 and tick 3 fills its 64. The record of
  // tick 3 is completed further down, where the long line is built.
  const nlohmann::json expected = nlohmann::json::parse(R"([
    {"type":"bots","first_tick":0,"turn_timeout_ms":250.0,"output_tick_bytes":64,"output_game_bytes":1024,
     "players":[{"player":0,"output":true,"reply_ms":[1.23,null,7.0],"kept_bytes":70,"cut_bytes":40},
                {"player":1,"output":false,"reply_ms":[]},
                {"player":2,"output":false,"reply_ms":[0.5]}]},
    {"type":"output","tick":0,"player":0,"lines":["hello"],"cut":0},
    {"type":"output","tick":3,"player":0,"lines":["a","b"],"cut":0}
  ])");
  // Built with parentheses, since braces could make an array that holds the array.
  const nlohmann::json records(reader.bots());
  ASSERT_EQ(records.size(), 3u) << records.dump();
  EXPECT_EQ(records[0], expected[0]);
  EXPECT_EQ(records[1], expected[1]);
  // The long line is cut to the 64 bytes of its tick, less the 2 of "a".
  nlohmann::json tick3 = expected[2];
  // After "a" and its newline 62 bytes are left: "b", 60 times "x" and the newline. The whole line
  // has 102 bytes, so 40 are cut.
  tick3["lines"][1] = "b" + std::string(60, 'x');
  tick3["cut"] = 40;
  EXPECT_EQ(records[2], tick3);
  // The ticks are the game's, and without the bots' member the file is the
  // same as the game's without one.
  nlohmann::json record;
  ASSERT_TRUE(reader.readTick(33, &record, &error)) << error;
  EXPECT_EQ(record.dump(), game.ticks[33]);
  EXPECT_NE(game.bytes, sampleGame().bytes);
  EXPECT_EQ(replayWithoutBots(game.bytes), sampleGame().bytes);
  EXPECT_EQ(replayWithoutBots(sampleGame().bytes), sampleGame().bytes);
  ReplayReader plain;
  ASSERT_TRUE(plain.openBytes(sampleGame().bytes, &error)) << error;
  EXPECT_TRUE(plain.bots().empty());

  // A damaged bots' member, or one that is not the bots', is refused.
  const std::size_t bots_at = sampleGame().bytes.size() - kIndexTrailerBytes;
  std::string damaged = game.bytes;
  // The bots' member begins where the replay without bots has its index trailer. Byte 12 of it
  // lies past the ten fixed bytes of a gzip header, so the member still looks like gzip and has to
  // be read for the damage to show.
  damaged[bots_at + 12] = static_cast<char>(damaged[bots_at + 12] ^ 0x55);
  EXPECT_FALSE(reader.openBytes(damaged, &error));
  EXPECT_EQ(error.rfind("the replay's member of the bots is", 0), 0u) << error;
  // This member unpacks and parses well; it is refused only for the type of its first record.
  const Recorded other = recordGame(7, 40, "not-bots", "{\"type\":\"index\"}\n");
  EXPECT_FALSE(reader.openBytes(other.bytes, &error));
  EXPECT_EQ(error, "the replay's member of the bots does not begin with a bots record");
}

TEST(ReplayReaderTest, RefusesAReplayCutShort) {
  const std::string& bytes = sampleGame().bytes;
  std::string header_member;
  std::size_t header_bytes = 0;
  std::string error;
  // Unpacked only for the length of the header member, which the cases below cut just before and
  // just after.
  ASSERT_TRUE(gunzipMember(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                           &header_member, &header_bytes, &error));
  const struct {
    std::size_t keep;
    const char* error;
  } cases[] = {
      {0, "the replay is empty"},
      {5, "the replay's header is cut short"},
      {header_bytes - 1, "the replay's header is cut short"},
      {header_bytes, "the replay is cut short: its end holds no index"},
      {bytes.size() / 2, "the replay is cut short: its end holds no index"},
      {bytes.size() - 1, "the replay is cut short: its end holds no index"},
  };
  // While the header member is incomplete the error is about the header. Once it is whole, what is
  // missed is the index at the end, even when just the last byte of the file is gone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keep);
    ReplayReader reader;
    EXPECT_FALSE(reader.openBytes(bytes.substr(0, c.keep), &error));
    // Only the beginning is compared, so the reader may add details after it.
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << error;
  }
}

TEST(ReplayReaderTest, RefusesADamagedSegmentWhenItIsRead) {
  std::string bytes = sampleGame().bytes;
  ReplayReader intact;
  std::string error;
  ASSERT_TRUE(intact.openBytes(bytes, &error)) << error;
  // A byte in the middle of the file, in some segment's deflate data.
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
  ReplayReader reader;
  ASSERT_TRUE(reader.openBytes(bytes, &error)) << error;  // the index is intact
  std::vector<nlohmann::json> records;
  // Opening does not unpack the segments, so the damage comes to light only when readAll gets to
  // the one that holds it.
  EXPECT_FALSE(reader.readAll(&records, &error));
  EXPECT_NE(error.find("the segment at byte "), std::string::npos) << error;
}

// The text as one complete gzip member, for replays that ReplayWriter would not write.
std::string gzipText(const std::string& text) {
  std::string out;
  GzipWriter writer;
  writer.begin(&out);
  writer.add(text);
  EXPECT_TRUE(writer.finish());
  return out;
}

TEST(ReplayReaderTest, RefusesFormatsItDoesNotKnow) {
  // The container and the format number must agree: gzip goes with format 2 and plain lines with
  // format 1. Either number in the other container is refused with the same message as an unknown
  // one, and a header without a format is reported as null.
  const struct {
    std::string bytes;
    const char* error;
  } cases[] = {
      {gzipText("{\"type\":\"header\",\"format\":3}\n"),
       "replay format 3 is not known to this reader (it reads formats 1 and 2)"},
      {gzipText("{\"type\":\"header\",\"format\":1}\n"),
       "replay format 1 is not known to this reader (it reads formats 1 and 2)"},
      {"{\"type\":\"header\",\"format\":2}\n",
       "replay format 2 is not known to this reader (it reads formats 1 and 2)"},
      {"{\"type\":\"header\"}\n",
       "replay format null is not known to this reader (it reads formats 1 and 2)"},
      {"{\"type\":\"tick\"}\n", "the first line is not a replay header"},
      {"<html>", "not a replay: it starts with neither a gzip member nor a JSON record"},
      {gzipText("not json\n"), "header: line 1 is not a JSON record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    ReplayReader reader;
    std::string error;
    EXPECT_FALSE(reader.openBytes(c.bytes, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(ReplayReaderTest, ReadsFormatOneLines) {
  // The cloud has nothing but an id, so a format 1 tick must be handed out as it stands, without
  // the other fields of a cloud being asked for.
  const std::string lines =
      "{\"type\":\"header\",\"format\":1,\"players\":[]}\n"
      "{\"type\":\"tick\",\"tick\":0,\"clouds\":[{\"id\":0}],\"commands\":[],\"events\":[]}\n"
      "{\"type\":\"tick\",\"tick\":1,\"clouds\":[],\"commands\":[],\"events\":[]}\n"
      "{\"type\":\"footer\",\"end\":\"tick limit\"}\n";
  ReplayReader reader;
  std::string error;
  ASSERT_TRUE(reader.openBytes(lines, &error)) << error;
  EXPECT_EQ(reader.format(), 1);
  EXPECT_EQ(reader.ticks(), (std::vector<int>{0, 1}));
  nlohmann::json record;
  ASSERT_TRUE(reader.readTick(0, &record, &error)) << error;
  EXPECT_EQ(record["clouds"].size(), 1u);
  EXPECT_EQ(reader.footer()["end"], "tick limit");
  std::vector<nlohmann::json> records;
  ASSERT_TRUE(reader.readAll(&records, &error));
  // The header, two ticks and the footer.
  EXPECT_EQ(records.size(), 4u);
}

}  // namespace
}  // namespace arena
