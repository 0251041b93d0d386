#include "arena/decimal.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

namespace arena {

namespace {

// Appends `hundredths` / 100 in decimal: "123.45" always with two decimals,
// otherwise "123.45", "123.4" or "123.0", without a last zero that is not the
// only decimal.
void appendHundredthsOf(std::string* out, std::uint64_t hundredths, bool two_digits) {
  char text[32];
  char* end = std::to_chars(text, text + sizeof text - 3, hundredths / 100).ptr;
  const unsigned fraction = static_cast<unsigned>(hundredths % 100);
  *end++ = '.';
  *end++ = static_cast<char>('0' + fraction / 10);
  if (two_digits || fraction % 10 != 0) *end++ = static_cast<char>('0' + fraction % 10);
  out->append(text, end);
}

}  // namespace

void appendFixed2(std::string* out, double value) {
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
    char text[400];
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    out->append(text, written.ptr);
    return;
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
  if (negative) out->push_back('-');
  appendHundredthsOf(out, hundredths, true);
}

double roundedToHundredths(double value) { return std::round(value * 100.0) / 100.0; }

void appendHundredthsJson(std::string* out, double value) {
  const double hundredths = std::round(value * 100.0);
  // Below 2^50 hundredths the decimal of k / 100 is the shortest text that
  // reads back as that double: any other of as few digits is a hundredth or
  // more away, many times the spacing of doubles there.
  if (!(std::fabs(hundredths) < 0x1.0p50)) {
    out->append(nlohmann::json(hundredths / 100.0).dump());
    return;
  }
  if (std::signbit(hundredths)) out->push_back('-');
  appendHundredthsOf(out, static_cast<std::uint64_t>(std::fabs(hundredths)), false);
}

}  // namespace arena
