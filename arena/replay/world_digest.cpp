/*
 * Packs each cloud into a fixed run of bytes and folds those bytes into a 64-bit digest, which can
 * be turned into text and back. worldDigest passes the digest of one cloud on to the next, so it
 * needs no buffer for the whole world, and it equals fnv1a64 over what appendWorldBytes writes.
 * Nothing here sorts, so the same clouds in another order generally give another digest.
 */
#include "arena/replay/world_digest.h"

#include <cstring>

namespace arena {

namespace {

unsigned char* putInt(unsigned char* at, int value) {
  // Two's complement, whatever the platform's own order.
  const std::uint32_t bits = static_cast<std::uint32_t>(value);
  // Lowest byte first: 258 becomes 02 01 00 00, and -1 becomes ff four times.
  for (int i = 0; i < 4; ++i) *at++ = static_cast<unsigned char>(bits >> (8 * i));
  return at;
}

unsigned char* putDouble(unsigned char* at, double value) {
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof value, "a double of 64 bits");
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) *at++ = static_cast<unsigned char>(bits >> (8 * i));
  return at;
}

// Fills the array exactly: 4 + 1 + 5 * 8 + 4 = 49 bytes. The writes are unchecked, so a new field
// needs a larger kCloudDigestBytes.
void cloudBytes(const WorldCloud& cloud, unsigned char (&bytes)[kCloudDigestBytes]) {
  unsigned char* at = putInt(bytes, cloud.id);
  *at++ = cloud.kind == Kind::THUNDERSTORM ? 0 : 1;
  for (const double value : {cloud.x, cloud.y, cloud.vx, cloud.vy, cloud.vapour}) {
    at = putDouble(at, value);
  }
  putInt(at, cloud.owner);
}

}  // namespace

std::uint64_t fnv1a64(const unsigned char* data, std::size_t size, std::uint64_t digest) {
  for (std::size_t i = 0; i < size; ++i) {
    digest ^= data[i];
    // Unsigned, so the product wraps modulo 2^64 as the hash needs.
    digest *= kFnvPrime;
  }
  return digest;
}

void appendWorldBytes(const std::vector<WorldCloud>& clouds, std::string* out) {
  unsigned char bytes[kCloudDigestBytes];
  for (const WorldCloud& cloud : clouds) {
    cloudBytes(cloud, bytes);
    out->append(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
}

std::uint64_t worldDigest(const std::vector<WorldCloud>& clouds) {
  std::uint64_t digest = kFnvOffsetBasis;
  unsigned char bytes[kCloudDigestBytes];
  for (const WorldCloud& cloud : clouds) {
    cloudBytes(cloud, bytes);
    digest = fnv1a64(bytes, sizeof bytes, digest);
  }
  return digest;
}

std::string digestText(std::uint64_t digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(kDigestTextBytes, '0');
  for (std::size_t i = 0; i < kDigestTextBytes; ++i) {
    // The lowest four bits go last: for 0x4a, i = 0 puts 'a' at index 15 and i = 1 puts '4' at 14.
    text[kDigestTextBytes - 1 - i] = kDigits[(digest >> (4 * i)) & 0xf];
  }
  return text;
}

bool digestFromText(const std::string& text, std::uint64_t* digest) {
  if (text.size() != kDigestTextBytes) return false;
  std::uint64_t value = 0;
  for (const char c : text) {
    int nibble = 0;
    if (c >= '0' && c <= '9') {
      nibble = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      nibble = c - 'a' + 10;
    } else {
      return false;
    }
    // Sixteen digits of four bits fill the value exactly, so the shift loses nothing.
    value = (value << 4) | static_cast<std::uint64_t>(nibble);
  }
  *digest = value;
  return true;
}

}  // namespace arena
