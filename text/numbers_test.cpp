/*
 * Checks the numeric conversions at the edges where a plain cast or atoi would be undefined or
 * would round differently. The tests for reading text and for convertToInt32 run through tables,
 * with SCOPED_TRACE naming the failing case.
 */
#include "text/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kelvanor {
namespace {

// Stands both for saturation in readInt32 and for the out-of-range result of convertToInt32.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TEST(ReadInt32Test, ReadsAsAtoiAndSaturatesBeyondTheRange) {
  struct Case {
    const char* text;
    std::int32_t expected;
  };
  // Long enough to overflow even a 64-bit sum, so it passes only because the magnitude is clamped
  // after each digit.
  const std::string digits400(400, '9');
  const std::string minus400 = "-" + digits400;
  const Case cases[] = {
      {"12", 12},
      {" 12\r", 12},  // white space before, carriage return after
      {"\t\n\v\f\r 7", 7},
      {"-5", -5},
      {"+5", 5},
      {"", 0},
      {"\r", 0},
      {"abc", 0},
      {"- 5", 0},  // a sign must touch its digits
      {"12abc", 12},
      {"007", 7},
      {"2147483647", kMax},
      {"-2147483648", kMin},
      {"2147483648", kMax},
      {"-2147483649", kMin},
      {"99999999999999999999", kMax},
      {digits400.c_str(), kMax},
      {minus400.c_str(), kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readInt32(c.text), c.expected);
  }
}

TEST(ReadDoubleTest, ReadsAsAtof) {
  struct Case {
    const char* text;
    double expected;
  };
  // 1e39 exceeds the float range but must survive here; only storeAsFloat turns it into infinity.
  const Case cases[] = {
      {"12.5", 12.5}, {"-3", -3.0}, {"40\r", 40.0}, {" 1e3", 1000.0}, {"7abc", 7.0},
      {"abc", 0.0},   {"", 0.0},    {".5", 0.5},    {"1e39", 1e39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readDouble(c.text), c.expected);
  }
}

TEST(ConvertToInt32Test, TruncatesTowardZeroAndMapsTheRestToTheMinimum) {
  struct Case {
    double value;
    std::int32_t expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The limits apply to the truncated value: 2147483647.99 still gives kMax, while 2147483648.0 is
  // out of range and gives kMin. -2147483648.99 truncates to kMin by the ordinary cast.
  const Case cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {27.999998, 27},
      {-11.739, -11},
      {-0.99, 0},
      {2147483647.0, kMax},
      {2147483647.99, kMax},
      {2147483648.0, kMin},
      {-2147483648.0, kMin},
      {-2147483648.99, kMin},
      {-2147483649.0, kMin},
      {1e300, kMin},
      {inf, kMin},
      {-inf, kMin},
      {std::nan(""), kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(convertToInt32(c.value), c.expected);
  }
}

TEST(StoreAsFloatTest, RoundsToNearestAndOverflowsToInfinity) {
  const float largest = std::numeric_limits<float>::max();
  const float inf = std::numeric_limits<float>::infinity();
  const double half_ulp = std::ldexp(1.0, 103);  // half the spacing at the largest float
  // The literal spells out the exact value of the float nearest to 8.4, so plain equality holds.
  EXPECT_EQ(storeAsFloat(8.4), 8.3999996185302734375f);
  EXPECT_EQ(storeAsFloat(0.1), 0.100000001490116119384765625f);
  EXPECT_EQ(storeAsFloat(static_cast<double>(largest)), largest);
  // Floats just below 2^128 lie 2^104 apart. Adding 2^102 is a quarter of that step and rounds
  // back down; adding 2^103 is the tie. A double holds both sums exactly.
  EXPECT_EQ(storeAsFloat(static_cast<double>(largest) + half_ulp / 2), largest);
  EXPECT_EQ(storeAsFloat(static_cast<double>(largest) + half_ulp), inf);  // tie goes to even
  EXPECT_EQ(storeAsFloat(-static_cast<double>(largest) - half_ulp), -inf);
  EXPECT_EQ(storeAsFloat(1e39), inf);
  EXPECT_EQ(storeAsFloat(-1e39), -inf);
  EXPECT_EQ(storeAsFloat(std::numeric_limits<double>::infinity()), inf);
  // NaN compares unequal to everything, itself included, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(storeAsFloat(std::nan(""))));
}

}  // namespace
}  // namespace kelvanor
