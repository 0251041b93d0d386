/*
 * Holds checkReplayIndex to what it takes and what it refuses, on claims built in memory rather
 * than on replay files. The cases start from a new copy of one claim that passes, and a lambda
 * changes what the case is about. Accepted claims are compared with the ticks, segments and
 * digests they should yield; refused ones with the full message, and with an output record that
 * must come back unchanged.
 */
#include "arena/replay/replay_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace arena {
namespace {

using Json = nlohmann::json;

// What an index claims and what it is checked against: by default three
// segments of 30 bytes from the header's end at byte 100 to the index at
// byte 190, holding ticks 0-3, 4-7 and 8-9 of two players, in a file of 1000
// bytes whose header allows 4 ticks a segment and a tick limit of 10.
struct Claim {
  Json index;
  ReplayHeaderNumbers numbers;
  // Bounds the number of segments as well as their offsets: at 20 bytes a segment at least, 59
  // bytes hold two (59 / 20), so the sample's three are refused whatever their offsets say.
  std::uint64_t file_bytes = 1000;
  std::uint64_t header_end = 100;
  std::uint64_t index_at = 190;
};

// One list per player with one empty list per tick: tracks(2, 10) is two lists of ten `[]`. The
// cases test the lengths, not the entries.
Json tracks(std::size_t players, std::size_t ticks) {
  return Json(std::vector<Json>(players, Json(std::vector<Json>(ticks, Json::array()))));
}

Claim sampleClaim() {
  Claim claim;
  claim.numbers.keyframe_every = 4;
  // The limit leaves room for the first tick besides: up to 11 ticks pass, and the sample's 10 are
  // one short of that.
  claim.numbers.tick_limit = 10;
  claim.numbers.players = 2;
  claim.index = {{"type", "index"},
                 {"segments",
                  {{{"offset", 100}, {"bytes", 30}, {"tick", 0}, {"ticks", 4}},
                   {{"offset", 130}, {"bytes", 30}, {"tick", 4}, {"ticks", 4}},
                   {{"offset", 160}, {"bytes", 30}, {"tick", 8}, {"ticks", 2}}}},
                 {"tracks", tracks(2, 10)}};
  return claim;
}

bool check(const Claim& claim, ReplayIndex* checked, std::string* error) {
  return checkReplayIndex(&claim.index, claim.numbers, claim.file_bytes, claim.header_end,
                          claim.index_at, checked, error);
}

std::vector<int> range(int first, int end) {
  std::vector<int> ticks;
  for (int t = first; t < end; ++t) ticks.push_back(t);
  return ticks;
}

TEST(ReplayIndexTest, GivesTheSegmentsAndTheTicksTheyHold) {
  const struct {
    const char* name;
    std::function<void(Claim*)> change;
    std::vector<int> ticks;
  } cases[] = {
      {"the sample", [](Claim*) {}, range(0, 10)},
      {"a game from tick 5",
       [](Claim* c) {
         // The segments now start at ticks 5, 9 and 13 and run to 14. Tick numbers above the limit
         // of 10 pass, as the limit is on how many ticks there are.
         c->numbers.first_tick = 5;
         for (int i = 0; i < 3; ++i) c->index["segments"][i]["tick"] = 5 + 4 * i;
       },
       range(5, 15)},
      // The first tick and one per tick of the limit after it.
      {"as many ticks as the rules and the first",
       [](Claim* c) {
         // 4 + 4 + 3 makes 11 ticks, the most a limit of 10 allows. The tracks grow with them,
         // since a track needs one entry per tick.
         c->index["segments"][2]["ticks"] = 3;
         c->index["tracks"] = tracks(2, 11);
       },
       range(0, 11)},
      {"one segment of one tick",
       [](Claim* c) {
         // 20 bytes is the least a segment may have. It ends at 100 + 20, so the index moves to
         // byte 120; left at 190, there would be a gap before it.
         c->index["segments"] = {{{"offset", 100}, {"bytes", 20}, {"tick", 0}, {"ticks", 1}}};
         c->index["tracks"] = tracks(2, 1);
         c->index_at = 120;
       },
       range(0, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Claim claim = sampleClaim();
    c.change(&claim);
    ReplayIndex checked;
    std::string error;
    ASSERT_TRUE(check(claim, &checked, &error)) << error;
    EXPECT_EQ(checked.ticks, c.ticks);
    ASSERT_EQ(checked.segments.size(), claim.index["segments"].size());
    for (std::size_t i = 0; i < checked.segments.size(); ++i) {
      const Json& entry = claim.index["segments"][i];
      EXPECT_EQ(checked.segments[i].offset, entry["offset"].get<std::uint64_t>());
      EXPECT_EQ(checked.segments[i].bytes, entry["bytes"].get<std::uint64_t>());
      EXPECT_EQ(checked.segments[i].first_tick, entry["tick"].get<int>());
      EXPECT_EQ(checked.segments[i].ticks, entry["ticks"].get<int>());
    }
  }
}

// Files written before the digests lack them; one digest per tick otherwise.
TEST(ReplayIndexTest, GivesTheDigestsOfTheTicksWhenItHoldsThem) {
  // The same output record serves both calls, so the second must replace what the first left:
  // ticks appended to the old ones would fail the last comparison.
  ReplayIndex checked;
  std::string error;
  Claim claim = sampleClaim();
  ASSERT_TRUE(check(claim, &checked, &error)) << error;
  EXPECT_TRUE(checked.digests.empty());
  Json digests = Json::array();
  std::vector<std::uint64_t> expected;
  for (std::uint64_t t = 0; t < 10; ++t) {
    char text[17];
    // The width pads to 16 digits, and the cast matches `%llx` where uint64_t is another type. The
    // values lie above the largest signed 64-bit number, so reading them takes the full unsigned
    // range.
    std::snprintf(text, sizeof text, "%016llx",
                  static_cast<unsigned long long>(0xfedcba9876543210ULL + t));
    digests.push_back(text);
    expected.push_back(0xfedcba9876543210ULL + t);
  }
  claim.index["digests"] = digests;
  ASSERT_TRUE(check(claim, &checked, &error)) << error;
  EXPECT_EQ(checked.digests, expected);
  EXPECT_EQ(checked.ticks, range(0, 10));
}

// The messages are compared in full, numbers included, so rewording one in the checker means
// changing it here. Some cases also fix which check speaks first: an offset of 1001 is not the 100
// where the header ends either, yet the complaint is about the file's size.
TEST(ReplayIndexTest, RefusesAClaimTheFileOrTheHeaderDoesNotBear) {
  const struct {
    const char* name;
    std::function<void(Claim*)> change;
    const char* error;
  } cases[] = {
      {"segments that overlap", [](Claim* c) { c->index["segments"][1]["offset"] = 120; },
       "the replay's index gives segment 1 offset 120, not 130, where segment 0 ends"},
      {"a gap between segments", [](Claim* c) { c->index["segments"][1]["offset"] = 140; },
       "the replay's index gives segment 1 offset 140, not 130, where segment 0 ends"},
      {"a first segment inside the header",
       [](Claim* c) { c->index["segments"][0]["offset"] = 90; },
       "the replay's index gives segment 0 offset 90, not 100, where the header member ends"},
      {"a segment that runs into the index",
       [](Claim* c) { c->index["segments"][2]["bytes"] = 40; },
       "the replay's index gives segment 2 40 bytes at byte 160: a gzip member of at least 20 "
       "bytes before the index member at byte 190 is needed"},
      {"a gap before the index", [](Claim* c) { c->index_at = 200; },
       "the replay's index does not match its segments: they end at byte 190, the index member "
       "begins at byte 200"},
      {"ticks that overlap", [](Claim* c) { c->index["segments"][1]["tick"] = 3; },
       "the replay's index gives segment 1 first tick 3, not 4, the tick after segment 0"},
      {"more ticks in a segment than a keyframe's",
       [](Claim* c) { c->index["segments"][0]["ticks"] = 5; },
       "the replay's index gives segment 0 5 ticks: a segment holds 1 to 4 (the header's "
       "keyframe_every)"},
      {"a tick count past the limit", [](Claim* c) { c->numbers.tick_limit = 8; },
       "the replay's index claims 10 ticks, more than its rules' 8 and the first"},
      {"more segments than the file's bytes hold", [](Claim* c) { c->file_bytes = 59; },
       "the replay's index lists 3 segments, more than its 59 bytes hold (one per 20 bytes at "
       "most)"},
      // The entry is shown cut short at 40 bytes.
      {"an offset past the file", [](Claim* c) { c->index["segments"][0]["offset"] = 1001; },
       "the replay's index gives segment 0 {\"bytes\":30,\"offset\":1001,\"tick\":0,\"tick...: "
       "it needs whole numbers \"offset\" and \"bytes\" within the file, \"tick\" and \"ticks\" "
       "from 0"},
      {"segments not a list", [](Claim* c) { c->index["segments"] = Json::object(); },
       "the replay's index holds no list of segments"},
      {"a track per player and one more", [](Claim* c) { c->index["tracks"] = tracks(3, 10); },
       "the replay's index holds 3 tracks, not one for each of its 2 players"},
      {"a track short of a tick", [](Claim* c) { c->index["tracks"][1].erase(0); },
       "the replay's index holds a track of 9 entries for player 1, not one for each of its 10 "
       "ticks"},
      {"a digest short of a tick",
       [](Claim* c) { c->index["digests"] = Json(std::vector<Json>(9, "0979d5aa80bc5c4a")); },
       "the replay's index holds 9 digests, not one for each of its 10 ticks"},
      {"digests not a list", [](Claim* c) { c->index["digests"] = "0979d5aa80bc5c4a"; },
       "the replay's index holds no list of digests, not one for each of its 10 ticks"},
      {"a digest as a number",
       [](Claim* c) {
         c->index["digests"] = Json(std::vector<Json>(10, "0979d5aa80bc5c4a"));
         c->index["digests"][3] = 12345;
       },
       "the replay's index gives digest 3 12345: a digest is 16 lowercase hexadecimal digits"},
      {"a digest in capitals",
       [](Claim* c) {
         c->index["digests"] = Json(std::vector<Json>(10, "0979d5aa80bc5c4a"));
         // The same digits in capitals, in the last entry: the check has to reach the end of the
         // list to find it.
         c->index["digests"][9] = "0979D5AA80BC5C4A";
       },
       "the replay's index gives digest 9 \"0979D5AA80BC5C4A\": a digest is 16 lowercase "
       "hexadecimal digits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Claim claim = sampleClaim();
    c.change(&claim);
    ReplayIndex checked;
    // A mark these claims cannot produce, as their ticks start at 0; a check that wrote to the
    // output before it was done would overwrite it.
    checked.ticks = {-1};
    std::string error;
    EXPECT_FALSE(check(claim, &checked, &error));
    EXPECT_EQ(error, c.error);
    // What the caller held is left as it was.
    EXPECT_EQ(checked.ticks, std::vector<int>{-1});
    // This matters most for the digest cases, whose segments are in order: they too are handed
    // over only once the whole index has passed.
    EXPECT_TRUE(checked.segments.empty());
    EXPECT_TRUE(checked.digests.empty());
  }
  ReplayIndex checked;
  std::string error;
  // What openMembers passes when the member has no index record. `check` cannot express it, as it
  // passes the address of the claim's own JSON.
  EXPECT_FALSE(checkReplayIndex(nullptr, sampleClaim().numbers, 1000, 100, 190, &checked, &error));
  EXPECT_EQ(error, "the replay's index holds no list of segments");
}

}  // namespace
}  // namespace arena
