/*
 * Tests that games written by ReplayWriter come back from ReplayReader tick for tick, and that
 * damaged, shortened or overclaiming files are refused with a set message. recordGame plays a
 * seeded Simulation and hands the same state to appendTickRecord, whose text is the expected
 * result, and to the writer; sampleGame shares one such recording among the tests. For the
 * refusals, partsOf splits that recording into header, segments, footer and index, a test changes
 * a copy, and assemble lays the file out again. Defects of the header and index must show in
 * openBytes, those inside a segment only once readTick or readAll inflates it.
 */
#include "arena/replay/replay_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "arena/bots/bot_lines.h"
#include "arena/game/simulation.h"
#include "arena/replay/gzip_member.h"
#include "arena/replay/replay.h"

namespace arena {
namespace {

// Stream iterators over a binary stream keep each byte as it is, white space and zeros too. A file
// that can't be opened gives an empty string, not an error.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A recorded game: the replay's bytes and, for each tick, the record with
// every cloud that format 1 would have written.
struct Recorded {
  // The whole replay file as it lay on disk, every gzip member and trailer included.
  std::string bytes;
  // Indexed by tick number, as recording starts at tick 0.
  std::vector<std::string> ticks;
  // The footer as the reader should return it, with the "type" that the writer is not given.
  nlohmann::json footer;
};

// A crowded seeded world, so that clouds absorb, vanish and reappear: every
// kind of change a delta holds.
Recorded recordGame(int keyframe_every, int ticks, const std::string& name,
                    const std::string& bots = std::string()) {
  // Many clouds in a small world make them meet often, and the short respawn interval brings some
  // back within the 40 ticks of a sample. DeltasHoldOnlyWhatChanged needs moved, changed and gone
  // clouds to occur, so changing these numbers can break it.
  Rules rules;
  rules.rainclouds = 300;
  rules.width = 900;
  rules.height = 700;
  rules.respawn_every = 3;
  Simulation world(rules, 1986);
  nlohmann::json players = nlohmann::json::array();
  for (int player = 0; player < 3; ++player) {
    // The header has to name the cloud that addPlayer gave this player, so the value is kept
    // rather than assumed equal to the player's number.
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
  // The inner block ends the writer's life before the file is read back below, so nothing is still
  // held open or unwritten by it at that point.
  Recorded game;
  {
    ReplayWriter writer(path, keyframe_every);
    EXPECT_TRUE(writer.ok());
    // The number and rules are those the world was built with; tests that change rules in the
    // header start from these values.
    writer.header(1986, "lockstep", rules, players);
    std::vector<Event> events;
    std::vector<CommandRecord> commands;
    for (int tick = 0; tick < ticks; ++tick) {
      // Tick 0 records the world as it was seeded: no step is taken and both lists are empty. From
      // tick 1 on the world steps first, so a record shows the state after its tick. The commands
      // are only recorded, not applied to the world; tick 5 gets {2, "WIND 0 -1", "OK"}, from 5 %
      // 3 and 5 % 5.
      if (tick > 0) {
        events = world.tick();
        commands = {{tick % 3, "WIND " + std::to_string(tick % 5) + " -1", "OK"}};
      }
      // Expected text and file must come from the same state, so both are made before the world
      // steps again.
      std::string record;
      appendTickRecord(&record, world, commands, events);
      game.ticks.push_back(record);
      writer.tick(world, commands, events);
    }
    // The footer's ticks is the number of the last tick, not the count: 40 recorded ticks give 39,
    // as tick 0 is one of them.
    game.footer = {{"type", "footer"}, {"end", "tick limit"}, {"ticks", ticks - 1}};
    EXPECT_TRUE(writer.footer({{"end", "tick limit"}, {"ticks", ticks - 1}}, bots));
  }
  game.bytes = fileBytes(path);
  // The bytes are in memory by now, so a test leaves no file behind.
  std::filesystem::remove(path);
  return game;
}

// Recorded on the first call and then shared by the tests of this process, which must not change
// it. It has to be a static inside a function, not a global: recordGame asks for
// current_test_info(), which is null while no test runs.
const Recorded& sampleGame() {
  static const Recorded game = recordGame(7, 40, "sample");
  return game;
}

// Compares the full record of each tick, although the file holds whole records only for keyframes
// and deltas for the ticks between them.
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
  // The two extra records are the header in front and the footer at the back, which is why tick i
  // is found at records[i + 1] below.
  ASSERT_EQ(records.size(), game.ticks.size() + 2);
  EXPECT_EQ(records.front(), reader.header());
  EXPECT_EQ(records.back(), game.footer);
  for (std::size_t i = 0; i < game.ticks.size(); ++i) {
    SCOPED_TRACE(i);
    // The bytes of the record: -0.0 and 0.0, 12.0 and 12 differ there.
    EXPECT_EQ(records[i + 1].dump(), game.ticks[i]);
  }
  EXPECT_EQ(reader.segmentsDecoded(), 6u);  // 40 ticks, 7 to a segment
}

TEST(ReplayReaderTest, DeltasHoldOnlyWhatChanged) {
  const Recorded& game = sampleGame();
  // Every member of the file, one after another, is plain gzip.
  const auto* data = reinterpret_cast<const unsigned char*>(game.bytes.data());
  // Walks the file without the index: each call reports in used how many bytes its member took,
  // and the next member starts right there. The loop ends only if the members, trailers included,
  // fill the file exactly.
  std::size_t at = 0;
  std::vector<nlohmann::json> deltas;
  while (at < game.bytes.size()) {
    std::string text;
    std::size_t used = 0;
    std::string error;
    ASSERT_TRUE(
        gunzipMember(data + at, game.bytes.size() - at, kMaxMemberBytes, &text, &used, &error))
        << error;
    at += used;
    // Each member's text must be empty or end in a newline. Without that last newline find would
    // return npos, and npos + 1 wraps to 0, so the loop would start the text over.
    for (std::size_t line = 0, end; line < text.size(); line = end + 1) {
      end = text.find('\n', line);
      const nlohmann::json record = nlohmann::json::parse(text.substr(line, end - line));
      if (record["type"] == "delta") deltas.push_back(record);
    }
  }
  // With 7 ticks to a segment, ticks 0, 7, 14, 21, 28 and 35 are the 6 keyframes, which leaves 34
  // deltas.
  ASSERT_EQ(deltas.size(), 40u - 6u);  // all but the keyframes
  std::size_t moved = 0, changed = 0, gone = 0;
  for (const nlohmann::json& delta : deltas) {
    // moved is one flat list with three numbers per cloud, so a length of 12 stands for 4 moved
    // clouds. changed and gone hold one entry per cloud.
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
  // The ticks are chosen at the edges of segments: 0, 7 and 35 are keyframes, 1 is the first
  // delta, 6, 13, 20 and 34 close a segment, and 39 is the last tick of the short final one. Each
  // gets a new reader, as the count of decoded segments would otherwise add up over the loop.
  for (const int tick : {0, 1, 6, 7, 13, 20, 34, 35, 39}) {
    SCOPED_TRACE(tick);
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
  // One past the end: the sample's 40 ticks are numbered 0 to 39.
  EXPECT_FALSE(reader.readTick(40, &record, &error));
  EXPECT_EQ(error, "the replay holds no tick 40");
}

TEST(ReplayReaderTest, SameGameGivesTheSameBytes) {
  // Only the file's name differs between the two runs, so equal bytes show that neither the path
  // nor anything else that varies by run gets into the replay. The compressed bytes are compared,
  // not just the records.
  const Recorded again = recordGame(7, 40, "again");
  EXPECT_EQ(again.bytes, sampleGame().bytes);
  // A keyframe every tick is a replay of keyframes alone, and still the same game.
  const Recorded keyframes = recordGame(1, 40, "keyframes");
  // In this file tick 33 is a keyframe of its own; in the sample it is the fifth delta after the
  // keyframe of tick 28. Both ways must lead to the same text.
  ReplayReader reader;
  std::string error;
  ASSERT_TRUE(reader.openBytes(keyframes.bytes, &error)) << error;
  nlohmann::json record;
  ASSERT_TRUE(reader.readTick(33, &record, &error)) << error;
  EXPECT_EQ(record.dump(), sampleGame().ticks[33]);
}

// Follows the bots' output from BotLines through botRecords and the writer into the file and back,
// then checks that the extra member leaves the game's own bytes alone.
TEST(ReplayReaderTest, ReadsWhatTheBotsSaidBesideTheSameGame) {
  // At most 64 bytes are kept per tick and 1024 per game. The same two limits go to botRecords
  // below, which puts them into the bots record.
  BotLines said(64, 1024);
  said.add(0, "hello\n");
  said.add(3, "a\nb");
  // The call before ended in "b" without a newline, so this text continues that line: one line of
  // "b" and 100 x's, not two lines.
  said.add(3, std::string(100, 'x') + "\n");
  said.finish(39);
  const BotRecord::Output output{said.lines(), said.cut(), said.keptBytes(), said.cutBytes()};
  const std::string bots = botRecords(
      0, 250, 64, 1024, {{0, {1.234, -1, 7}, output}, {1, {}, std::nullopt}, {2, {0.5}, std::nullopt}},
      "/home/ann/bots");
  // The two bots without output have std::nullopt, which comes back as "output":false without byte
  // counts. Of the reply times, 1.234 is rounded to 1.23 and -1 becomes null.
  const Recorded game = recordGame(7, 40, "bots", bots);
  ReplayReader reader;
  std::string error;
  ASSERT_TRUE(reader.openBytes(game.bytes, &error)) << error;
  const nlohmann::json expected = nlohmann::json::parse(R"([
    {"type":"bots","first_tick":0,"turn_timeout_ms":250.0,"output_tick_bytes":64,"output_game_bytes":1024,
     "folder":"/home/ann/bots","players":[{"player":0,"output":true,"reply_ms":[1.23,null,7.0],"kept_bytes":70,"cut_bytes":40},
                {"player":1,"output":false,"reply_ms":[]},
                {"player":2,"output":false,"reply_ms":[0.5]}]},
    {"type":"output","tick":0,"player":0,"lines":["hello"],"cut":0},
    {"type":"output","tick":3,"player":0,"lines":["a","b"],"cut":0}
  ])");
  // Held as one JSON array so that a wrong count can print all the records at once.
  const nlohmann::json records(reader.bots());
  ASSERT_EQ(records.size(), 3u) << records.dump();
  EXPECT_EQ(records[0], expected[0]);
  EXPECT_EQ(records[1], expected[1]);
  // The long line is cut to the 64 bytes of its tick, less the 2 of "a".
  nlohmann::json tick3 = expected[2];
  // Line ends count towards the limit: "a" and its newline take 2 bytes, "b" 1, the 60 x's 60 and
  // the last newline 1, together 64.
  tick3["lines"][1] = "b" + std::string(60, 'x');
  // The 40 x's that did not fit. The 64 bytes kept here and the 6 of "hello" with its newline make
  // the 70 of kept_bytes.
  tick3["cut"] = 40;
  EXPECT_EQ(records[2], tick3);
  // The ticks are the game's, and without the bots' member the file is the
  // same as the game's without one.
  nlohmann::json record;
  ASSERT_TRUE(reader.readTick(33, &record, &error)) << error;
  EXPECT_EQ(record.dump(), game.ticks[33]);
  // Makes sure that the bots' member is really in the file; without this the next comparison could
  // pass with nothing to remove.
  EXPECT_NE(game.bytes, sampleGame().bytes);
  EXPECT_EQ(replayWithoutBots(game.bytes), sampleGame().bytes);
  // A replay that has no bots' member must come back unchanged.
  EXPECT_EQ(replayWithoutBots(sampleGame().bytes), sampleGame().bytes);
  ReplayReader plain;
  ASSERT_TRUE(plain.openBytes(sampleGame().bytes, &error)) << error;
  EXPECT_TRUE(plain.bots().empty());

  // A damaged bots' member, or one that is not the bots', is refused.
  const std::size_t bots_at = sampleGame().bytes.size() - kIndexTrailerBytes;
  // The bots' member lies between the index and the index trailer, so it starts where the plain
  // sample's trailer does. Byte 12 is past the 10 bytes of gzip's fixed header, and an XOR with a
  // value other than 0 is sure to change it.
  std::string damaged = game.bytes;
  damaged[bots_at + 12] = static_cast<char>(damaged[bots_at + 12] ^ 0x55);
  // Here openBytes fails as a whole. A bots' member that is sound gzip but breaks a bound is only
  // left out, as LeavesOutTheBotsMemberWhenItBreaksABound shows.
  EXPECT_FALSE(reader.openBytes(damaged, &error));
  EXPECT_EQ(error.rfind("the replay's member of the bots is", 0), 0u) << error;
  // The bots argument is stored as given, so this makes an undamaged member in the right place
  // whose first record has the wrong type.
  const Recorded other = recordGame(7, 40, "not-bots", "{\"type\":\"index\"}\n");
  EXPECT_FALSE(reader.openBytes(other.bytes, &error));
  EXPECT_EQ(error, "the replay's member of the bots does not begin with a bots record");
}

TEST(ReplayReaderTest, RefusesAReplayCutShort) {
  const std::string& bytes = sampleGame().bytes;
  // Only the size of the header's member is needed: it gives the exact cuts one byte before its
  // end and right at its end.
  std::string header_member;
  std::size_t header_bytes = 0;
  std::string error;
  ASSERT_TRUE(gunzipMember(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                           kMaxHeaderMemberBytes, &header_member, &header_bytes, &error));
  const struct {
    // How many bytes from the front are kept. Up to header_bytes - 1 the header itself is
    // incomplete; from header_bytes on it reads well and the missing index trailer gives the cut
    // away, even when just the file's last byte is gone.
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keep);
    ReplayReader reader;
    EXPECT_FALSE(reader.openBytes(bytes.substr(0, c.keep), &error));
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << error;
  }
}

TEST(ReplayReaderTest, RefusesADamagedSegmentWhenItIsRead) {
  std::string bytes = sampleGame().bytes;
  // Shows that the copy opens before it is changed, so what fails later is due to the one flipped
  // bit.
  ReplayReader intact;
  std::string error;
  ASSERT_TRUE(intact.openBytes(bytes, &error)) << error;
  // A byte in the middle of the file, in some segment's deflate data.
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
  ReplayReader reader;
  ASSERT_TRUE(reader.openBytes(bytes, &error)) << error;  // the index is intact
  // openBytes inflates no segment, so the damage comes to light only when readAll reaches the
  // segment that holds it.
  std::vector<nlohmann::json> records;
  EXPECT_FALSE(reader.readAll(&records, &error));
  // Which segment holds the middle byte depends on the compressed sizes, so the test asks for a
  // segment and a position in the message but not for their numbers.
  EXPECT_EQ(error.rfind("segment ", 0), 0u) << error;
  EXPECT_NE(error.find(" (at byte "), std::string::npos) << error;
}

// Makes one complete gzip member of the text, the unit that replays are built from. The writer
// appends to out, and the member is whole only after finish. A failed finish marks the test as
// failed but still returns what was written.
std::string gzipText(const std::string& text) {
  std::string out;
  GzipWriter writer;
  writer.begin(&out);
  writer.add(text);
  EXPECT_TRUE(writer.finish());
  return out;
}

TEST(ReplayReaderTest, RefusesFormatsItDoesNotKnow) {
  const struct {
    // Container and format must fit together. Format 1 is read only as plain lines and format 2
    // only as gzip, so format 1 inside gzip and format 2 as plain text are refused with the same
    // message as the unknown format 3. A header without a format is reported as null.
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

// Format 1 is plain JSON lines with a whole record for each tick, without keyframes, segments or
// an index.
TEST(ReplayReaderTest, ReadsFormatOneLines) {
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

// --- what a hostile sender may put in a file --------------------------------

const unsigned char* bytesOf(const std::string& text) {
  // The pointer looks into the string itself, so the string must outlive its use and must not
  // change meanwhile.
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Inflates one member within the general ceiling of kMaxMemberBytes. The number of bytes used is
// not wanted, hence the nullptr.
std::string gunzipText(const std::string& member) {
  std::string text;
  std::string error;
  EXPECT_TRUE(gunzipMember(bytesOf(member), member.size(), kMaxMemberBytes, &text, nullptr, &error))
      << error;
  return text;
}

// A member of 40 MiB of zeros: about 40 KB, past every ceiling of a member.
const std::string& zeroBomb() {
  // Built once and shared. One piece of 1 MiB is added 40 times, so the full text need not be put
  // together here. The header's ceiling of 1 MiB and the 32 MiB of the other members are both
  // below it.
  static const std::string bomb = [] {
    const std::string piece(std::size_t{1} << 20, '\0');
    std::string out;
    GzipWriter writer;
    writer.begin(&out);
    for (int i = 0; i < 40; ++i) writer.add(piece);
    EXPECT_TRUE(writer.finish());
    return out;
  }();
  return bomb;
}

// A format 2 replay taken apart, to be put together again with other claims.
struct Parts {
  // Written out again by assemble as a single line, so a test can change its fields freely.
  nlohmann::json header;
  std::vector<std::string> segments;  // each segment's gzip member
  nlohmann::json footer;
  // The offset and bytes of each segment are set anew by assemble; the other fields go into the
  // file as they stand here.
  nlohmann::json index;
  std::string header_member;  // when not empty, in place of the header's
  std::string index_member;   // when not empty, in place of the index's
  std::string bots_member;    // when not empty, the bots' member with its trailer
};

// Reads the file from both ends: the header's member at the front, then the trailer at the back,
// which tells where the index's member starts. The segments are cut out by the index's offsets and
// stay compressed. A bots' member is not looked for, so bots_member stays empty.
Parts partsOf(const std::string& bytes) {
  Parts parts;
  std::string text;
  std::size_t used = 0;
  std::string error;
  EXPECT_TRUE(
      gunzipMember(bytesOf(bytes), bytes.size(), kMaxHeaderMemberBytes, &text, &used, &error));
  parts.header = nlohmann::json::parse(text);
  std::uint64_t index_at = 0;
  EXPECT_TRUE(readIndexTrailer(bytesOf(bytes) + bytes.size() - kIndexTrailerBytes, &index_at));
  text = gunzipText(bytes.substr(index_at, bytes.size() - kIndexTrailerBytes - index_at));
  // The index's member holds two lines, the footer first and the index after it.
  const std::size_t end = text.find('\n');
  parts.footer = nlohmann::json::parse(text.substr(0, end));
  parts.index = nlohmann::json::parse(text.substr(end + 1));
  for (const nlohmann::json& segment : parts.index["segments"]) {
    parts.segments.push_back(
        bytes.substr(segment["offset"].get<std::size_t>(), segment["bytes"].get<std::size_t>()));
  }
  return parts;
}

// The file of `parts`, each segment's offset and size where its member now
// lies; `claim`, when given, then changes the index.
std::string assemble(const Parts& parts,
                     const std::function<void(nlohmann::json*)>& claim = nullptr) {
  // Lays the file out in the order the reader expects: header, segments, index, the bots' member
  // if there is one, and the index trailer at the very end.
  std::string file =
      parts.header_member.empty() ? gzipText(parts.header.dump() + "\n") : parts.header_member;
  // A copy, so that the shared parts keep their own offsets.
  nlohmann::json index = parts.index;
  for (std::size_t i = 0; i < parts.segments.size(); ++i) {
    // The file's size before the segment is appended is the segment's offset. It has to be taken
    // anew, as a changed header or an exchanged segment moves everything behind it.
    index["segments"][i]["offset"] = file.size();
    index["segments"][i]["bytes"] = parts.segments[i].size();
    file += parts.segments[i];
  }
  // Runs after the offsets are set, so that a false claim is not overwritten by the true value.
  // When index_member is given, neither the claim nor the index gets into the file.
  if (claim) claim(&index);
  const std::uint64_t index_at = file.size();
  file += parts.index_member.empty() ? gzipText(parts.footer.dump() + "\n" + index.dump() + "\n")
                                     : parts.index_member;
  if (!parts.bots_member.empty()) {
    // The bots' member begins right after the index's, and its own trailer records that position.
    const std::uint64_t bots_at = file.size();
    file += parts.bots_member + botsTrailer(bots_at);
  }
  // Must come last, as a reader finds the index from the end of the file.
  return file + indexTrailer(index_at);
}

// Shared like sampleGame; tests copy it before they change anything.
const Parts& sampleParts() {
  static const Parts parts = partsOf(sampleGame().bytes);
  return parts;
}

// The control for the tests below: parts that were not changed open and read as before, so a
// refusal there comes from the change and not from taking the file apart.
TEST(ReplayReaderTest, AReplayPutTogetherAgainStillOpens) {
  ReplayReader reader;
  std::string error;
  ASSERT_TRUE(reader.openBytes(assemble(sampleParts()), &error)) << error;
  EXPECT_EQ(reader.ticks().size(), 40u);
  EXPECT_EQ(reader.botsLeftOut(), "");
  nlohmann::json record;
  ASSERT_TRUE(reader.readTick(33, &record, &error)) << error;
  EXPECT_EQ(record.dump(), sampleGame().ticks[33]);
}

TEST(ReplayReaderTest, RefusesClaimsOfTheHeaderAndTheIndexBeyondItsBounds) {
  using Json = nlohmann::json;
  // Changes a copy of the header and builds the file around it; offsets are set afterwards, so the
  // index stays true to the file and only the changed field can be at fault.
  const auto header = [](std::function<void(Json*)> change) {
    Parts parts = sampleParts();
    change(&parts.header);
    return assemble(parts);
  };
  // Hands the change to assemble as its claim. The entries have to join without a gap: segment 0
  // holds ticks 0 to 6, so segment 1 must begin at tick 7, and 8 is refused. Likewise each offset
  // must be the end of the segment before it, and the last segment must end where the index
  // begins.
  const auto index = [](std::function<void(Json*)> change) {
    return assemble(sampleParts(), change);
  };
  // The sample: 40 ticks, 7 to a segment (the last holds 5), 3 players, the
  // rules' tick_limit 300.
  const struct {
    const char* name;
    std::string bytes;
    const char* error;  // what the message begins with
  } cases[] = {
      {"no keyframe_every", header([](Json* h) { h->erase("keyframe_every"); }),
       "the replay's header has no keyframe_every: it must be a whole number from 1 to 100000"},
      {"keyframe_every 0", header([](Json* h) { (*h)["keyframe_every"] = 0; }),
       "the replay's header gives keyframe_every 0: it must be a whole number from 1 to 100000"},
      {"keyframe_every past the writer's",
       header([](Json* h) { (*h)["keyframe_every"] = 2147483647; }),
       "the replay's header gives keyframe_every 2147483647: it must be"},
      {"keyframe_every not whole", header([](Json* h) { (*h)["keyframe_every"] = 7.5; }),
       "the replay's header gives keyframe_every 7.5: it must be"},
      {"tick_limit past the flag's",
       header([](Json* h) { (*h)["rules"]["tick_limit"] = 100000001; }),
       "the replay's header gives tick_limit 100000001: it must be a whole number from 1 to "
       "100000000"},
      {"tick_limit below 1", header([](Json* h) { (*h)["rules"]["tick_limit"] = -1; }),
       "the replay's header gives tick_limit -1: it must be"},
      {"no rules", header([](Json* h) { h->erase("rules"); }),
       "the replay's header holds no rules"},
      {"20001 players",
       header([](Json* h) { (*h)["players"] = Json(std::vector<Json>(20001, Json::object())); }),
       "the replay's header gives 20001 players: it must list 1 to 20000"},
      {"no players", header([](Json* h) { (*h)["players"] = Json::array(); }),
       "the replay's header gives 0 players: it must list 1 to 20000"},
      {"players not a list", header([](Json* h) { (*h)["players"] = "many"; }),
       "the replay's header gives no list of players: it must list 1 to 20000"},
      {"from a tick past the rules'", header([](Json* h) {
         (*h)["from"] = {{"replay", "x"}, {"tick", 301}};
       }),
       "the replay's header gives from {\"replay\":\"x\",\"tick\":301}: it must name a replay and "
       "a "
       "whole tick from 0 to 300"},
      {"from without a replay", header([](Json* h) {
         (*h)["from"] = {{"tick", 3}};
       }),
       "the replay's header gives from {\"tick\":3}: it must name a replay"},
      {"ticks not from the tick it started from", header([](Json* h) {
         (*h)["from"] = {{"replay", "x"}, {"tick", 5}};
       }),
       "the replay's index gives segment 0 first tick 0, not 5, the replay's first tick"},
      {"the last segment claims 2^31-1 ticks",
       index([](Json* i) { (*i)["segments"][5]["ticks"] = 2147483647; }),
       "the replay's index gives segment 5 2147483647 ticks: a segment holds 1 to 7 (the header's "
       "keyframe_every)"},
      {"a segment of no ticks", index([](Json* i) { (*i)["segments"][2]["ticks"] = 0; }),
       "the replay's index gives segment 2 0 ticks: a segment holds 1 to 7"},
      {"more segments than the file holds",
       index([](Json* i) { (*i)["segments"] = Json(std::vector<Json>(100000, Json::object())); }),
       "the replay's index lists 100000 segments, more than its "},
      {"a segment a byte off", index([](Json* i) {
         (*i)["segments"][3]["offset"] = (*i)["segments"][3]["offset"].get<long long>() + 1;
       }),
       "the replay's index gives segment 3 offset "},
      {"a segment's offset as text", index([](Json* i) { (*i)["segments"][4]["offset"] = "100"; }),
       "the replay's index gives segment 4 {"},
      {"a negative first tick", index([](Json* i) { (*i)["segments"][0]["tick"] = -1; }),
       "the replay's index gives segment 0 {"},
      {"a segment of 10 bytes", index([](Json* i) { (*i)["segments"][5]["bytes"] = 10; }),
       "the replay's index gives segment 5 10 bytes at byte "},
      {"segments that end before the index", index([](Json* i) {
         (*i)["segments"][5]["bytes"] = (*i)["segments"][5]["bytes"].get<long long>() - 1;
       }),
       "the replay's index does not match its segments: they end at byte "},
      {"a tick skipped", index([](Json* i) { (*i)["segments"][1]["tick"] = 8; }),
       "the replay's index gives segment 1 first tick 8, not 7, the tick after segment 0"},
      {"more ticks than the rules", header([](Json* h) { (*h)["rules"]["tick_limit"] = 30; }),
       "the replay's index claims 40 ticks, more than its rules' 30 and the first"},
      {"no tracks", index([](Json* i) { i->erase("tracks"); }),
       "the replay's index holds no tracks, not one for each of its 3 players"},
      {"a track more than the players",
       index([](Json* i) { (*i)["tracks"].push_back(Json::array()); }),
       "the replay's index holds 4 tracks, not one for each of its 3 players"},
      {"a track short of a tick", index([](Json* i) { (*i)["tracks"][1].erase(0); }),
       "the replay's index holds a track of 39 entries for player 1, not one for each of its 40 "
       "ticks"},
  };
  // With tick_limit 30 a replay may hold 31 ticks, the first one and 30 after it, so the sample's
  // 40 are too many. Exactly 300 is the last tick that "from" may name under the sample's rules,
  // hence the 301 in its case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReplayReader reader;
    std::string error;
    EXPECT_FALSE(reader.openBytes(c.bytes, &error));
    // Only the beginning is compared, as several messages go on with offsets that depend on the
    // compressed sizes.
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << error;
    // A refused replay must not leave part of its list of ticks behind in the reader.
    EXPECT_TRUE(reader.ticks().empty());
  }
}

TEST(ReplayReaderTest, ATickCountTheIndexDoesNotPayForIsRefused) {
  // 10^8 ticks in segments of 20 bytes that fit the file and the rules:
  // only the tracks, one entry per tick, tell that the index does not hold
  // them.
  Parts parts = sampleParts();
  // Both values are the largest that the header's bounds allow, so neither the header nor the
  // limit on ticks per segment stops the claim.
  parts.header["keyframe_every"] = 100000;
  parts.header["rules"]["tick_limit"] = 100000000;
  const std::string bytes = assemble(parts, [](nlohmann::json* index) {
    nlohmann::json& segments = (*index)["segments"];
    // The claimed segments divide up the same stretch of bytes that the real six fill, from the
    // first one's start to the last one's end. That keeps the offsets free of gaps and inside the
    // file.
    const long long start = segments[0]["offset"].get<long long>();
    const long long end =
        segments[5]["offset"].get<long long>() + segments[5]["bytes"].get<long long>();
    // 1000 segments of 20 bytes need at least 20000 bytes. ASSERT_GE returns from this lambda
    // alone, so the rest of the test would still run after a failure.
    ASSERT_GE(end - start, 1000 * 20);
    nlohmann::json claimed = nlohmann::json::array();
    for (long long i = 0; i < 1000; ++i) {
      // The last segment takes what remains, so that the claimed segments end just where the index
      // begins: of 30000 bytes, 999 * 20 = 19980 go to the others and 10020 to it.
      const long long bytes = i < 999 ? 20 : end - start - 999 * 20;
      claimed.push_back(
          {{"offset", start + 20 * i}, {"bytes", bytes}, {"tick", 100000 * i}, {"ticks", 100000}});
    }
    // The tracks keep their 40 entries, while the new segments claim 1000 * 100000 ticks.
    segments = claimed;
  });
  ReplayReader reader;
  std::string error;
  EXPECT_FALSE(reader.openBytes(bytes, &error));
  EXPECT_EQ(error,
            "the replay's index holds a track of 40 entries for player 0, not one for each of its "
            "100000000 ticks");
  EXPECT_TRUE(reader.ticks().empty());
}

// Each kind of member has a ceiling and a moment at which it counts: the header and the index stop
// the replay from opening, a segment stops only the reading of its own ticks.
TEST(ReplayReaderTest, RefusesAMemberThatInflatesPastItsCeiling) {
  {
    Parts parts = sampleParts();
    parts.header_member = zeroBomb();
    ReplayReader reader;
    std::string error;
    EXPECT_FALSE(reader.openBytes(assemble(parts), &error));
    EXPECT_EQ(error, "the replay's header inflates past 1 MiB");
  }
  {
    Parts parts = sampleParts();
    parts.index_member = zeroBomb();
    ReplayReader reader;
    std::string error;
    EXPECT_FALSE(reader.openBytes(assemble(parts), &error));
    EXPECT_EQ(error, "the replay's index inflates past 32 MiB");
  }
  // A segment is inflated when it is read: the replay opens, the segment
  // does not, and the others still do.
  Parts parts = sampleParts();
  // Segment 2 holds ticks 14 to 20, so reading tick 15 has to inflate it. Tick 33 is in segment 4,
  // and the same reader must still give it after the failure.
  parts.segments[2] = zeroBomb();
  ReplayReader reader;
  std::string error;
  ASSERT_TRUE(reader.openBytes(assemble(parts), &error)) << error;
  nlohmann::json record;
  EXPECT_FALSE(reader.readTick(15, &record, &error));
  EXPECT_EQ(error.rfind("segment 2 (at byte ", 0), 0u) << error;
  EXPECT_NE(error.find(") inflates past 32 MiB"), std::string::npos) << error;
  ASSERT_TRUE(reader.readTick(33, &record, &error)) << error;
  EXPECT_EQ(record.dump(), sampleGame().ticks[33]);
}

TEST(ReplayReaderTest, RefusesASegmentThatWouldTakeTooMuchOnceParsed) {
  // Under the ceiling of its member, but an empty object in three bytes
  // takes some 80 once parsed.
  const nlohmann::json keyframe = nlohmann::json::parse(sampleGame().ticks[0]);
  // Dropping the closing brace lets one more field be appended as text; the brace comes back at
  // the end.
  std::string junk = keyframe.dump();
  junk.pop_back();
  junk += ",\"junk\":[{}";
  // With the first {} already there, this makes kMaxMemberJsonBytes / 64 objects. Any cost above
  // 64 bytes for each takes them past the limit.
  for (std::size_t i = 1; i < kMaxMemberJsonBytes / 64; ++i) junk += ",{}";
  junk += "]}";
  // The text itself must stay below the ceiling for inflating, or the member would be refused for
  // its size and the limit on parsed records would not be reached.
  ASSERT_LT(junk.size(), kMaxMemberBytes);
  // An empty string in two bytes takes some 64 once parsed, too.
  std::string strings = keyframe.dump();
  strings.pop_back();
  strings += ",\"junk\":[\"\"";
  // One more string than there were objects: at 64 bytes each, exactly kMaxMemberJsonBytes / 64 of
  // them might only reach the limit and not pass it.
  for (std::size_t i = 1; i < kMaxMemberJsonBytes / 64 + 1; ++i) strings += ",\"\"";
  strings += "]}";
  ASSERT_LT(strings.size(), kMaxMemberBytes);
  std::string clouds = "{\"clouds\":[{\"id\":0}";
  // Counting from 0 up to and including kMaxClouds gives one cloud more than is allowed, 20001
  // against 20000.
  for (int id = 1; id <= kMaxClouds; ++id) clouds += ",{\"id\":" + std::to_string(id) + "}";
  clouds += "],\"tick\":0,\"type\":\"tick\"}";
  const struct {
    const char* name;
    std::string keyframe;
    std::string error;  // after "segment 0 (at byte N)"
  } cases[] = {
      {"a field of empty objects", junk,
       ": line 1 would take its records past " + bytesText(kMaxMemberJsonBytes) + " once parsed"},
      {"a field of empty strings", strings,
       ": line 1 would take its records past " + bytesText(kMaxMemberJsonBytes) + " once parsed"},
      {"more clouds than a world holds", clouds, ": tick 0 is not a list of at most 20000 clouds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parts parts = sampleParts();
    // Exchanges only the first line, the keyframe. The rest is taken from its newline on, so the
    // new keyframe is ended by that newline and the deltas follow unchanged.
    std::string text = gunzipText(parts.segments[0]);
    parts.segments[0] = gzipText(c.keyframe + text.substr(text.find('\n')));
    ReplayReader reader;
    std::string error;
    ASSERT_TRUE(reader.openBytes(assemble(parts), &error)) << error;
    nlohmann::json record;
    // Tick 3 is a delta on the keyframe of tick 0, so the keyframe has to be read first and its
    // refusal reaches this call.
    EXPECT_FALSE(reader.readTick(3, &record, &error));
    EXPECT_EQ(error.rfind("segment 0 (at byte ", 0), 0u) << error;
    // The byte offset in the message depends on the header's compressed size, so the comparison
    // starts after the closing parenthesis.
    const std::size_t after = error.find(')');
    ASSERT_NE(after, std::string::npos) << error;
    EXPECT_EQ(error.substr(after + 1), c.error);
  }
}

// What the bots said is an extra beside the game: when it breaks a bound, the replay still opens,
// botsLeftOut gives the reason and the ticks stay readable.
TEST(ReplayReaderTest, LeavesOutTheBotsMemberWhenItBreaksABound) {
  const std::string players =
      R"({"type":"bots","first_tick":0,"players":[{"player":0,"output":true,"reply_ms":[1.5]}]})";
  const struct {
    const char* name;
    // The cases stand right at the bounds. Tick 39 and player 2 are the last of 40 ticks and 3
    // players and are read; tick 40, player 3, a list of 4 players and one of 41 reply times are
    // each one too many.
    std::string member;
    const char* left_out;  // empty: read
  } cases[] = {
      {"within its bounds",
       gzipText(players + "\n{\"type\":\"output\",\"tick\":39,\"player\":2,\"lines\":[\"x\"]}\n"),
       ""},
      {"inflating past its ceiling", zeroBomb(),
       "the bots' lines are left out: their member inflates past 32 MiB"},
      {"more players than the header",
       gzipText(R"({"type":"bots","players":[{},{},{},{}]})"
                "\n"),
       "the bots' lines are left out: its list of players is not one of at most the header's 3"},
      {"more reply times than ticks",
       gzipText(R"({"type":"bots","players":[{"reply_ms":)" +
                nlohmann::json(std::vector<int>(41, 1)).dump() + "}]}\n"),
       "the bots' lines are left out: the reply times of its player 0 are not a list of at most "
       "one per tick (40)"},
      {"output after the last tick",
       gzipText(players + "\n{\"type\":\"output\",\"tick\":40,\"player\":0,\"lines\":[]}\n"),
       "the bots' lines are left out: its record 1 is not of a tick and player of the replay"},
      {"output of a player beyond the header's",
       gzipText(players + "\n{\"type\":\"output\",\"tick\":3,\"player\":3,\"lines\":[]}\n"),
       "the bots' lines are left out: its record 1 is not of a tick and player of the replay"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parts parts = sampleParts();
    parts.bots_member = c.member;
    ReplayReader reader;
    std::string error;
    ASSERT_TRUE(reader.openBytes(assemble(parts), &error)) << error;
    EXPECT_EQ(reader.botsLeftOut(), c.left_out);
    // All or nothing: a good member gives its bots record and one output record, while a bad
    // second record takes the good first one with it.
    EXPECT_EQ(reader.bots().size(), std::string(c.left_out).empty() ? 2u : 0u);
    nlohmann::json record;
    ASSERT_TRUE(reader.readTick(33, &record, &error)) << error;
    EXPECT_EQ(record.dump(), sampleGame().ticks[33]);
  }
}

TEST(ReplayReaderTest, RefusesASegmentWhoseLinesAreNotItsEntrysTicks) {
  const std::string text = gunzipText(sampleParts().segments[1]);  // ticks 7 to 13
  std::vector<std::string> lines;
  // Splits the segment into its lines without their newlines, which joined puts back. As above,
  // the text has to end in a newline for the loop to stop.
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 7u);
  const auto joined = [](const std::vector<std::string>& some) {
    std::string out;
    for (const std::string& line : some) out += line + "\n";
    return gzipText(out);
  };
  // Leaves out the last line, tick 13, so the remaining six are still in order and only the count
  // is wrong.
  std::vector<std::string> fewer(lines.begin(), lines.end() - 1);
  std::vector<std::string> more = lines;
  // Repeats tick 13, which makes eight lines where the index gives 7.
  more.push_back(lines.back());
  std::vector<std::string> renumbered = lines;
  nlohmann::json third = nlohmann::json::parse(lines[2]);
  third["tick"] = 99;
  renumbered[2] = third.dump();
  const struct {
    const char* name;
    std::string member;
    const char* error;  // after "segment 1 (at byte N) "
  } cases[] = {
      {"a tick fewer", joined(fewer), "holds 6 ticks, not the 7 of its entry in the index"},
      {"a tick more", joined(more), "holds 8 ticks, not the 7 of its entry in the index"},
      {"another tick's number", joined(renumbered),
       "holds tick 99 where its index entry gives tick 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parts parts = sampleParts();
    parts.segments[1] = c.member;
    ReplayReader reader;
    std::string error;
    ASSERT_TRUE(reader.openBytes(assemble(parts), &error)) << error;
    nlohmann::json record;
    // Tick 13 is the last of the segment, so the lines before it have to be gone through to
    // rebuild it.
    EXPECT_FALSE(reader.readTick(13, &record, &error));
    EXPECT_EQ(error.rfind("segment 1 (at byte ", 0), 0u) << error;
    const std::size_t after = error.find(") ");
    ASSERT_NE(after, std::string::npos) << error;
    // Skips the parenthesis and the space, so that the rest of the message can be compared in full
    // without the byte offset.
    EXPECT_EQ(error.substr(after + 2), c.error);
    // Tick 20 closes segment 2, which was not changed; a refused segment must not spoil the reader
    // for the others.
    ASSERT_TRUE(reader.readTick(20, &record, &error)) << error;
  }
}

}  // namespace
}  // namespace arena
