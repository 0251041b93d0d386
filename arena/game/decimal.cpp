#include "arena/game/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

namespace arena {

namespace {

// Writes `hundredths` / 100 in decimal: "123.45" always with two decimals,
// otherwise "123.45", "123.4" or "123.0", without a last zero that is not the
// only decimal.
char* writeHundredthsOf(char* at, std::uint64_t hundredths, bool two_digits) {
  at = std::to_chars(at, at + 20, hundredths / 100).ptr;  // 20 digits hold any uint64
  const unsigned fraction = static_cast<unsigned>(hundredths % 100);
  *at++ = '.';
  *at++ = static_cast<char>('0' + fraction / 10);
  if (two_digits || fraction % 10 != 0) *at++ = static_cast<char>('0' + fraction % 10);
  return at;
}

}  // namespace

char* writeFixed2(char* at, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int field = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  // value = mantissa * 2^exponent, exactly.
  const std::uint64_t mantissa = field == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int exponent = (field == 0 ? 1 : field) - 1075;
  if (field == 0x7FF || exponent > 3) {
    // Not finite, or 2^56 and beyond: rare enough for the general path.
    return std::to_chars(at, at + kFixed2Room, value, std::chars_format::fixed, 2).ptr;
  }
  const std::uint64_t scaled = mantissa * 100;  // below 2^60
  std::uint64_t hundredths;
  if (exponent >= 0) {
    hundredths = scaled << exponent;  // below 2^63
  } else if (-exponent > 60) {
    hundredths = 0;  // below half a hundredth
  } else {
    const int shift = -exponent;
    hundredths = scaled >> shift;
    const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (hundredths & 1) != 0)) ++hundredths;
  }
  if (negative) *at++ = '-';
  return writeHundredthsOf(at, hundredths, true);
}

double roundedToHundredths(double value) { return std::round(value * 100.0) / 100.0; }

char* writeHundredthsJson(char* at, double value) {
  const double scaled = value * 100.0;
  // Below 2^50 hundredths the decimal of k / 100 is the shortest text that
  // reads back as that double: any other of as few digits is a hundredth or
  // more away, many times the spacing of doubles there.
  if (!(std::fabs(scaled) < 0x1.0p50)) {
    // At most 24 characters, as in "-1.7976931348623157e+308".
    const std::string text = nlohmann::json(roundedToHundredths(value)).dump();
    return std::copy(text.begin(), text.end(), at);
  }
  // std::round, in integers: the cut-off part is exact at this size.
  std::int64_t hundredths = static_cast<std::int64_t>(scaled);
  const double rest = scaled - static_cast<double>(hundredths);
  if (rest >= 0.5) ++hundredths;
  if (rest <= -0.5) --hundredths;
  // A value that rounds to 0 keeps its sign, as std::round's -0 does.
  if (std::signbit(scaled)) *at++ = '-';
  const std::uint64_t magnitude =
      hundredths < 0 ? 0 - static_cast<std::uint64_t>(hundredths) : static_cast<std::uint64_t>(hundredths);
  return writeHundredthsOf(at, magnitude, false);
}

}  // namespace arena
