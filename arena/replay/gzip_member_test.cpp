/*
 * Exercises the gzip members by round trip: text is compressed through a GzipWriter, handed to
 * gunzipMember, and the output, the length used and the error text are compared with what went in.
 * The helpers member and zeroMember run begin, add and finish in that order and expect finish to
 * succeed. The trailers are made and read back the same way, then altered by one bit. The input is
 * computed, so no test needs a data file.
 */
#include "arena/replay/gzip_member.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace arena {
namespace {

// A ceiling above every member of these tests but those of the ceiling's.
constexpr std::size_t kRoomy = std::size_t{64} << 20;

const unsigned char* bytesOf(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Text that compresses neither to nothing nor badly: lines of numbers.
std::string sampleText(std::size_t size) {
  std::string text;
  for (std::uint64_t i = 0; text.size() < size; ++i) {
    text += "{\"id\":" + std::to_string(i) + ",\"x\":" + std::to_string((i * 7919) % 80000) + "}\n";
  }
  // The loop stops at or past `size`, so the last line is cut to fit. A shorter sample is
  // therefore a prefix of a longer one, which the ceiling test relies on.
  text.resize(size);
  return text;
}

// `piece` must not be 0, or the loop would not advance. Empty text makes no call of add, so finish
// alone writes the member.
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
    // The lengths are given because the bytes include a zero, at which a plain literal would end.
    // These four are the gzip mark, method 8 (deflate) and no flags.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x1f\x8b\x08\x00", 4));
    EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0'));
    EXPECT_EQ(static_cast<unsigned char>(bytes[9]), 255);
    std::string out;
    std::size_t used = 0;
    std::string error;
    ASSERT_TRUE(gunzipMember(bytesOf(bytes), bytes.size(), kRoomy, &out, &used, &error)) << error;
    EXPECT_EQ(out, text);
    EXPECT_EQ(used, bytes.size());
  }
}

TEST(GzipMemberTest, OneMemberIsReadFromTheFrontOfSeveral) {
  const std::string first = member("first\n", 3);
  const std::string both = first + member("second\n", 3);
  std::string out;
  std::size_t used = 0;
  std::string error;
  ASSERT_TRUE(gunzipMember(bytesOf(both), both.size(), kRoomy, &out, &used, &error)) << error;
  EXPECT_EQ(out, "first\n");
  EXPECT_EQ(used, first.size());
}

TEST(GzipMemberTest, RefusesMembersCutShortOrDamaged) {
  const std::string bytes = member(sampleText(50000), 4096);
  // The first two inputs are under 18 bytes and are refused before zlib is started; the halved one
  // and the one a byte short make zlib run out of input. The text has 31 bytes, so it is refused
  // for its first bytes, not its length. Byte 20 lies past the 10-byte header, in the deflate
  // data.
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
    EXPECT_FALSE(gunzipMember(bytesOf(c.input), c.input.size(), kRoomy, &out, nullptr, &error));
    EXPECT_EQ(error, c.error);
  }
}

// `size` zero bytes deflated, a piece at a time: 40 MiB make about 40 KB.
std::string zeroMember(std::size_t size) {
  const std::string piece(std::size_t{1} << 20, '\0');
  std::string out;
  GzipWriter writer;
  writer.begin(&out);
  for (std::size_t at = 0; at < size; at += piece.size()) {
    writer.add(piece.data(), std::min(piece.size(), size - at));
  }
  EXPECT_TRUE(writer.finish());
  return out;
}

TEST(GzipMemberTest, ABombIsRefusedAtTheCeilingWithWhatItHeld) {
  const std::string bomb = zeroMember(std::size_t{40} << 20);
  ASSERT_LT(bomb.size(), std::size_t{100000});
  const struct {
    std::size_t ceiling;
    const char* error;
  } cases[] = {
      {std::size_t{1} << 20, "inflates past 1 MiB"},
      {std::size_t{32} << 20, "inflates past 32 MiB"},
      {100000, "inflates past 100000 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ceiling);
    // Text already in `out` shows that output is appended and does not count against the ceiling.
    std::string out = "before";
    std::size_t used = 7;
    std::string error;
    // With a ceiling of 100000 the first pass yields 65536 bytes, which leaves room for 34464; the
    // second offers zlib 34465, and the extra byte brings the refusal.
    EXPECT_FALSE(gunzipMember(bytesOf(bomb), bomb.size(), c.ceiling, &out, &used, &error));
    EXPECT_EQ(error, c.error);
    // What it held is the ceiling's worth, not a byte more; `used` is left.
    EXPECT_EQ(out.size(), 6 + c.ceiling);
    // Allows for the string doubling as it grows; a buffer sized for the full 40 MiB would fail
    // this at the smaller ceilings.
    EXPECT_LE(out.capacity(), 2 * (6 + c.ceiling) + 65536);
    EXPECT_EQ(used, 7u);
  }
}

TEST(GzipMemberTest, AMemberOfExactlyTheCeilingPassesAndOneByteMoreDoesNot) {
  // Sizes about the 64 KiB pieces zlib is given to write into.
  for (const std::size_t ceiling : {std::size_t{1}, std::size_t{1000}, std::size_t{65535},
                                    std::size_t{65536}, std::size_t{65537}, std::size_t{300000}}) {
    SCOPED_TRACE(ceiling);
    const std::string text = sampleText(ceiling);
    const std::string exact = member(text, 4096);
    std::string out;
    std::size_t used = 0;
    std::string error;
    // At 65536 the first pass can fill the buffer exactly, and a second, with room for one byte,
    // lets zlib reach the end of the stream.
    ASSERT_TRUE(gunzipMember(bytesOf(exact), exact.size(), ceiling, &out, &used, &error)) << error;
    EXPECT_EQ(out, text);
    EXPECT_EQ(used, exact.size());
    const std::string over = member(sampleText(ceiling + 1), 4096);
    out.clear();
    EXPECT_FALSE(gunzipMember(bytesOf(over), over.size(), ceiling, &out, &used, &error));
    EXPECT_EQ(error, "inflates past " + bytesText(ceiling));
    // The refused output is the first `ceiling` bytes of the longer sample, which are the shorter
    // sample.
    EXPECT_EQ(out, text);
  }
  // An empty member passes a ceiling of nothing.
  const std::string empty = member("", 1);
  std::string out;
  std::string error;
  // One byte of room is offered even at a ceiling of 0, so zlib can run to the end of the stream.
  EXPECT_TRUE(gunzipMember(bytesOf(empty), empty.size(), 0, &out, nullptr, &error)) << error;
}

TEST(GzipMemberTest, TrailerIsAnEmptyMemberThatHoldsTheIndexOffset) {
  // The last offset has a different byte in each of its eight places, so a writer and a reader
  // that disagreed on their order would show.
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
    ASSERT_TRUE(gunzipMember(bytesOf(trailer), trailer.size(), kRoomy, &out, &used, &error))
        << error;
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(used, kIndexTrailerBytes);
    // The end of a file that is not one is refused, whichever byte differs.
    for (std::size_t at : {std::size_t{0}, std::size_t{3}, std::size_t{12}, std::size_t{26}}) {
      // Bytes 0, 3 and 12 are in the fixed head and 26 is in the fixed tail. The offset, bytes 16
      // to 23, is not tried because any value can stand there.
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
    std::uint64_t read = 1;
    ASSERT_TRUE(readBotsTrailer(bytesOf(bots), &read));
    EXPECT_EQ(read, offset);
    // Neither is taken for the other.
    EXPECT_FALSE(readBotsTrailer(bytesOf(index), &read));
    EXPECT_FALSE(readIndexTrailer(bytesOf(bots), &read));
    std::string out;
    std::size_t used = 0;
    std::string error;
    ASSERT_TRUE(gunzipMember(bytesOf(bots), bots.size(), kRoomy, &out, &used, &error)) << error;
    EXPECT_EQ(out, "");
    EXPECT_EQ(used, kIndexTrailerBytes);
    std::string broken = bots;
    // Byte 20 is the offset's fifth, worth 2^32: the trailer still reads, but 0 becomes
    // 4294967296.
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
