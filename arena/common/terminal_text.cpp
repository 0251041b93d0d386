/*
 * Copies text in one pass, byte by byte for ASCII and by whole sequences for valid UTF-8, and
 * writes controls and invalid bytes as escapes.
 */
#include "arena/common/terminal_text.h"

#include <cstddef>

#include "arena/common/utf8.h"

namespace arena {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendByteEscape(std::string* out, unsigned char byte) {
  out->append("\\x");
  out->push_back(kHex[byte >> 4]);
  out->push_back(kHex[byte & 0xf]);
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7f) {
      appendByteEscape(&out, byte);
      ++at;
      continue;
    }
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
      ++at;
      continue;
    }
    const std::size_t length = utf8SequenceLength(text.substr(at));
    if (length == 0) {
      appendByteEscape(&out, byte);
      // Moves on by one byte only, so a good character after a broken lead byte survives: c3 41
      // gives \xc3 and then A.
      ++at;
      continue;
    }
    // A lead byte of 0x80 or more with a nonzero length has at least two bytes, so this index is
    // in range.
    const auto second = static_cast<unsigned char>(text[at + 1]);
    if (byte == 0xc2 && second <= 0x9f) {  // a C1 control
      // After c2 the code point equals the second byte: (2 << 6) | (0x9b & 0x3f) = 0x9b.
      out.append("\\u00");
      out.push_back(kHex[second >> 4]);
      out.push_back(kHex[second & 0xf]);
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

}  // namespace arena
