/*
 * Checks that text written by GzipWriter comes back unchanged from gunzipMember, that cut or
 * altered input fails with the expected error text, and that the two kinds of trailer carry an
 * offset and are told apart. Input is generated: sampleText makes the text and member compresses
 * it in pieces of a chosen size. The tests then read the bytes back, or alter a copy first.
 * Trailer sizes are asserted before the trailer readers run, because those take a pointer and no
 * length.
 */
#include "arena/gzip_member.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace arena {
namespace {

const unsigned char* bytesOf(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Text that compresses neither to nothing nor badly: lines of numbers.
std::string sampleText(std::size_t size) {
  // The loop adds whole lines until the size is reached, and the resize cuts the last one, so the
  // length is exact but the text may end mid-line. The same size gives the same text on every run.
  std::string text;
  for (std::uint64_t i = 0; text.size() < size; ++i) {
    text += "{\"id\":" + std::to_string(i) + ",\"x\":" + std::to_string((i * 7919) % 80000) + "}\n";
  }
  text.resize(size);
  return text;
}

// `piece` must not be 0, or the loop would never advance on non-empty text. Empty text skips the
// loop, so the member is finished without a single add. A size of 300000 in pieces of 65536 takes
// five adds, the last of 37856 bytes.
std::string member(const std::string& text, std::size_t piece) {
  std::string out;
  GzipWriter writer;
  writer.begin(&out);
  for (std::size_t at = 0; at < text.size(); at += piece) {
    writer.add(text.data() + at, std::min(piece, text.size() - at));
  }
  EXPECT_TRUE(writer.finish());
  return out;
}

TEST(GzipMemberTest, MembersReadBackWhateverPiecesTheyWereWrittenIn) {
  const struct {
    std::size_t size;
    std::size_t piece;
  } cases[] = {{0, 1}, {1, 1}, {1000, 7}, {300000, 65536}, {300000, 300000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes in pieces of " + std::to_string(c.piece));
    const std::string text = sampleText(c.size);
    const std::string bytes = member(text, c.piece);
    // The same bytes however the text was cut.
    EXPECT_EQ(bytes, member(text, c.size + 1));
    // No time (bytes 4 to 7) and operating system 255, on every platform.
    ASSERT_GE(bytes.size(), 18u);
    // The length is given because the literal ends in a zero byte, which would otherwise end the
    // string after three.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x1f\x8b\x08\x00", 4));
    EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0'));
    EXPECT_EQ(static_cast<unsigned char>(bytes[9]), 255);
    std::string out;
    std::size_t used = 0;
    std::string error;
    ASSERT_TRUE(gunzipMember(bytesOf(bytes), bytes.size(), &out, &used, &error)) << error;
    EXPECT_EQ(out, text);
    EXPECT_EQ(used, bytes.size());
  }
}

TEST(GzipMemberTest, OneMemberIsReadFromTheFrontOfSeveral) {
  const std::string first = member("first\n", 3);
  // `used` must stop at the end of the first member, since that is where a caller goes on to read
  // the second.
  const std::string both = first + member("second\n", 3);
  std::string out;
  std::size_t used = 0;
  std::string error;
  ASSERT_TRUE(gunzipMember(bytesOf(both), both.size(), &out, &used, &error)) << error;
  EXPECT_EQ(out, "first\n");
  EXPECT_EQ(used, first.size());
}

TEST(GzipMemberTest, RefusesMembersCutShortOrDamaged) {
  const std::string bytes = member(sampleText(50000), 4096);
  // A gzip member ends in a CRC-32 and a size of four bytes each. The XXXX starts six bytes from
  // the end, so it covers the last two bytes of the CRC and the first two of the size. Byte 20
  // lies past the ten-byte header, in the compressed data.
  const struct {
    std::string input;
    const char* error;
  } cases[] = {
      {"", "cut short"},
      {bytes.substr(0, 10), "cut short"},                // the header alone
      {bytes.substr(0, bytes.size() / 2), "cut short"},  // half the data
      {bytes.substr(0, bytes.size() - 1), "cut short"},  // the last byte of the size gone
      {"{\"type\":\"header\"} and more text", "not gzip data"},
      {bytes.substr(0, 20) + std::string(1, static_cast<char>(bytes[20] ^ 0x55)) + bytes.substr(21),
       "damaged"},
      {bytes.substr(0, bytes.size() - 6) + "XXXX" + bytes.substr(bytes.size() - 2),
       "damaged"},  // a CRC-32 that does not match
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.size());
    std::string out;
    std::string error;
    EXPECT_FALSE(gunzipMember(bytesOf(c.input), c.input.size(), &out, nullptr, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(GzipMemberTest, TrailerIsAnEmptyMemberThatHoldsTheIndexOffset) {
  // The last offset has eight different bytes, so a lost or swapped byte would show in the value
  // read back.
  for (const std::uint64_t offset :
       {std::uint64_t{0}, std::uint64_t{123456789}, std::uint64_t{0x0102030405060708}}) {
    SCOPED_TRACE(offset);
    const std::string trailer = indexTrailer(offset);
    ASSERT_EQ(trailer.size(), kIndexTrailerBytes);
    std::uint64_t read = 0;
    ASSERT_TRUE(readIndexTrailer(bytesOf(trailer), &read));
    EXPECT_EQ(read, offset);
    // Any gzip reader takes it for a member of nothing.
    std::string out = "unchanged";
    std::size_t used = 0;
    std::string error;
    ASSERT_TRUE(gunzipMember(bytesOf(trailer), trailer.size(), &out, &used, &error)) << error;
    // The earlier text is still there: an empty member adds nothing, and gunzipMember does not
    // clear what `out` held.
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(used, kIndexTrailerBytes);
    // The end of a file that is not one is refused, whichever byte differs.
    for (std::size_t at : {std::size_t{0}, std::size_t{3}, std::size_t{12}, std::size_t{26}}) {
      // Each round starts from an intact copy, so exactly one byte differs, and by its lowest bit
      // alone.
      std::string broken = trailer;
      broken[at] = static_cast<char>(broken[at] ^ 1);
      EXPECT_FALSE(readIndexTrailer(bytesOf(broken), &read)) << "byte " << at;
    }
  }
}

TEST(GzipMemberTest, BotsTrailerIsTheIndexTrailerWithItsOwnName) {
  for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{987654321}}) {
    SCOPED_TRACE(offset);
    const std::string bots = botsTrailer(offset);
    const std::string index = indexTrailer(offset);
    ASSERT_EQ(bots.size(), kIndexTrailerBytes);
    // Starts at 1, which is neither offset, so reading back 0 proves that the value was written.
    std::uint64_t read = 1;
    ASSERT_TRUE(readBotsTrailer(bytesOf(bots), &read));
    EXPECT_EQ(read, offset);
    // Neither is taken for the other.
    EXPECT_FALSE(readBotsTrailer(bytesOf(index), &read));
    EXPECT_FALSE(readIndexTrailer(bytesOf(bots), &read));
    std::string out;
    std::size_t used = 0;
    std::string error;
    ASSERT_TRUE(gunzipMember(bytesOf(bots), bots.size(), &out, &used, &error)) << error;
    EXPECT_EQ(out, "");
    EXPECT_EQ(used, kIndexTrailerBytes);
    std::string broken = bots;
    // Byte 20 belongs to the offset: the trailer is still accepted but gives another number. Byte
    // 26, changed below, is one the reader checks, so there the trailer is refused.
    broken[20] = static_cast<char>(broken[20] ^ 1);
    ASSERT_TRUE(readBotsTrailer(bytesOf(broken), &read));
    EXPECT_NE(read, offset);
    broken = bots;
    broken[26] = static_cast<char>(broken[26] ^ 1);
    EXPECT_FALSE(readBotsTrailer(bytesOf(broken), &read));
  }
}

}  // namespace
}  // namespace arena
