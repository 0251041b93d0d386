// The shape of well-formed UTF-8, for the places that take text from
// elsewhere: a bot's output, what is printed on a terminal, and the names and
// commands a league keeps in its JSON files.
#ifndef KELVANOR_ARENA_COMMON_UTF8_H_
#define KELVANOR_ARENA_COMMON_UTF8_H_

#include <cstddef>
#include <string_view>

namespace arena {

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0:
// a lead byte with its continuation bytes, no overlong form, no surrogate
// and nothing past U+10FFFF. REQUIRES: `s` is not empty.
inline std::size_t utf8SequenceLength(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// Whether the whole of `s` is well-formed UTF-8.
inline bool isUtf8(std::string_view s) {
  while (!s.empty()) {
    const std::size_t length = utf8SequenceLength(s);
    if (length == 0) return false;
    s.remove_prefix(length);
  }
  return true;
}

}  // namespace arena

#endif  // KELVANOR_ARENA_COMMON_UTF8_H_
