/*
 * Pins the byte layout, the digests and their text form to fixed expected values, so that a change
 * to any of them shows up as a failure. The tests build up from the bare hash to the bytes of one
 * cloud, then to digests of whole worlds, and end with the text form. makeCloud supplies the input
 * and fromHex the expected bytes.
 */
#include "arena/replay/world_digest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace arena {
namespace {

// Sets the eight fields that go into the canonical bytes.
WorldCloud makeCloud(int id, Kind kind, double x, double y, double vx, double vy, double vapour,
                     int owner) {
  WorldCloud cloud;
  cloud.id = id;
  cloud.kind = kind;
  cloud.x = x;
  cloud.y = y;
  cloud.vx = vx;
  cloud.vy = vy;
  cloud.vapour = vapour;
  cloud.owner = owner;
  return cloud;
}

// Two digits make one byte, so "02010000" gives four. An odd digit at the end is dropped, and
// std::stoi throws if a pair doesn't start with a hex digit.
std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

TEST(WorldDigestTest, Fnv1a64GivesThePublishedValues) {
  const struct {
    std::string text;
    std::uint64_t digest;
  } cases[] = {
      {"", 0xcbf29ce484222325ULL},
      {"a", 0xaf63dc4c8601ec8cULL},
      {"foobar", 0x85944171f73967e8ULL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The digest argument is left out, so each case starts from the offset basis; that is why the
    // empty text gives the basis itself.
    EXPECT_EQ(fnv1a64(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size()),
              c.digest);
  }
}

// The canonical form byte by byte, as REPLAY_FORMAT.md gives it.
TEST(WorldDigestTest, ACloudIsItsFieldsInAFixedOrderLittleEndian) {
  std::string bytes;
  // 258 is 0x0102, whose two low bytes differ, so a swapped byte order would show.
  appendWorldBytes({makeCloud(258, Kind::RAINCLOUD, 1.0, -2.5, 0.0, 0.0, 200.0, -1)}, &bytes);
  EXPECT_EQ(bytes, fromHex("02010000"                // id 258
                           "01"                      // RAINCLOUD
                           "000000000000f03f"        // x 1.0
                           "00000000000004c0"        // y -2.5
                           "0000000000000000"        // vx 0.0
                           "0000000000000000"        // vy 0.0
                           "0000000000006940"        // vapour 200.0
                           "ffffffff"));             // owner -1
  EXPECT_EQ(bytes.size(), kCloudDigestBytes);
}

// Each expected digest is FNV-1a 64 of the bytes REPLAY_FORMAT.md gives,
// reckoned apart from this code.
TEST(WorldDigestTest, SmallWorldsHaveTheDigestsOfTheirCanonicalBytes) {
  const WorldCloud storm = makeCloud(0, Kind::THUNDERSTORM, 1.0, 2.0, 0.0, 0.0, 200.0, 0);
  const WorldCloud rain = makeCloud(7, Kind::RAINCLOUD, 318.1, 37.41, -1.25, 0.5, 12.5, -1);
  WorldCloud still_negative = storm;
  // Compares equal to 0.0 but has the sign bit set, so the digest must differ from the plain
  // storm's. Like the two copies below, it changes a single field of the storm.
  still_negative.vx = -0.0;
  WorldCloud unowned = storm;
  unowned.owner = -1;
  WorldCloud rain_kind = storm;
  rain_kind.kind = Kind::RAINCLOUD;
  const struct {
    const char* name;
    std::vector<WorldCloud> clouds;
    std::uint64_t digest;
  } cases[] = {
      {"no clouds", {}, 0xcbf29ce484222325ULL},
      {"a storm", {storm}, 0xe5728688a511cc3fULL},
      {"a raincloud", {rain}, 0x0a247a54ca9a8d58ULL},
      {"both", {storm, rain}, 0x0979d5aa80bc5c4aULL},
      {"a negative zero", {still_negative}, 0xa37babb3c6375dbfULL},  // its bits, not its value
      {"no owner", {unowned}, 0x6a20435a771f699bULL},
      {"another kind", {rain_kind}, 0xcbb83c5cfc3f1a90ULL},
      {"the far ends",
       {makeCloud(258, Kind::RAINCLOUD, 0.1, 0.2, 0.0, 0.0, 1e-300, 2147483647)},
       0xbf6031c8a6df3e66ULL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(worldDigest(c.clouds), c.digest);
    std::string bytes;
    appendWorldBytes(c.clouds, &bytes);
    // Hashing the joined bytes in one call must agree with worldDigest, which hashes cloud by
    // cloud; the case with two clouds exercises the carry from one to the next.
    EXPECT_EQ(fnv1a64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
              c.digest);
  }
}

TEST(WorldDigestTest, TextIsSixteenLowercaseHexDigits) {
  EXPECT_EQ(digestText(0x0979d5aa80bc5c4aULL), "0979d5aa80bc5c4a");
  EXPECT_EQ(digestText(0), "0000000000000000");
  EXPECT_EQ(digestText(~std::uint64_t{0}), "ffffffffffffffff");
  for (const std::uint64_t digest : {std::uint64_t{0}, std::uint64_t{0x0979d5aa80bc5c4aULL},
                                     ~std::uint64_t{0}}) {
    // Differs from all three digests, so a call that returned true without writing would fail the
    // comparison.
    std::uint64_t read = 1;
    ASSERT_TRUE(digestFromText(digestText(digest), &read));
    EXPECT_EQ(read, digest);
  }
  // The last four texts have the right length, so it is the check of each character that must turn
  // them down. The one ending in 'g' fails only after 15 good digits, when most of a value has
  // been built up.
  const char* rejected[] = {
      "",
      "0979d5aa80bc5c4",    // 15 digits
      "0979d5aa80bc5c4a0",  // 17
      "0979D5AA80BC5C4A",   // uppercase
      "0979d5aa80bc5c4g",
      " 979d5aa80bc5c4a",
      "-979d5aa80bc5c4a",
  };
  for (const char* text : rejected) {
    SCOPED_TRACE(text);
    // A marker that must survive: a refused text leaves the caller's digest as it was, even when
    // it fails at its last character.
    std::uint64_t read = 7;
    EXPECT_FALSE(digestFromText(text, &read));
    EXPECT_EQ(read, 7u);
  }
}

}  // namespace
}  // namespace arena
