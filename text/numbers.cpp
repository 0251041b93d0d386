#include "text/numbers.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace kelvanor {

namespace {

bool isCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::int32_t readInt32(const char* text) {
  while (isCSpace(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';

  // The magnitude stops growing one past the 32-bit range, so it never
  // overflows however many digits follow.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    if (magnitude > kLimit) magnitude = kLimit;
  }
  if (negative) return static_cast<std::int32_t>(-magnitude);  // -2^31 fits
  if (magnitude == kLimit) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(magnitude);
}

double readDouble(const char* text) { return std::strtod(text, nullptr); }

std::int32_t convertToInt32(double value) {
  // The comparisons fail for NaN, so NaN takes the out-of-range result too.
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<std::int32_t>(value);
  return std::numeric_limits<std::int32_t>::min();
}

float storeAsFloat(double value) {
  // Halfway between the largest float and 2^128: from here on IEEE 754
  // rounding gives infinity (the largest float is odd, so the tie goes up).
  constexpr double kOverflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  if (value >= kOverflow) return std::numeric_limits<float>::infinity();
  if (value <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace kelvanor
