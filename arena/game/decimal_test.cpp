#include "arena/game/decimal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "arena/game/simulation.h"

namespace arena {
namespace {

std::string fixed2(double value) {
  std::string out;
  appendFixed2(&out, value);
  return out;
}

std::string generalFixed2(double value) {
  char text[400];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  return std::string(text, written.ptr);
}

std::string hundredthsJson(double value) {
  std::string out;
  appendHundredthsJson(&out, value);
  return out;
}

std::string generalHundredthsJson(double value) {
  return nlohmann::json(std::round(value * 100.0) / 100.0).dump();
}

double fromBits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Values where a shortcut through value * 100 would round the wrong way, exact
// ties of binary fractions, the edges of the exact path and what lies beyond.
const std::vector<double> kEdgeValues = {
    0.0, -0.0, 0.001, -0.001, 0.004999, 0.005, 0.015, 0.025, 0.125, 0.375, -0.125, -0.375,
    1.005, 2.675, 1.115, 8.345, 0.994999, 0.995, 9.995, 99.995, 123.455, 0.5, 1e-300, -1e-300,
    std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
    0x1.fffffffffffffp55, 0x1.0p56, 0x1.0p57, 0x1.fffffffffffffp-1, 123456789.125, 1e15,
    1e17, -1e17, 1e300, std::numeric_limits<double>::max(), 1.0 / 3.0, 2.0 / 3.0, 800.0,
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN()};

TEST(DecimalTest, Fixed2WritesWhatTheGeneralConversionWritesAtTheEdges) {
  for (double value : kEdgeValues) {
    EXPECT_EQ(fixed2(value), generalFixed2(value)) << std::hexfloat << value;
  }
}

TEST(DecimalTest, HundredthsWriteTheBytesOfTheJsonLibraryAtTheEdges) {
  for (double value : kEdgeValues) {
    EXPECT_EQ(hundredthsJson(value), generalHundredthsJson(value)) << std::hexfloat << value;
  }
}

// Random doubles of every exponent the world can hold and beyond, from the
// world's own generator so that the sweep is the same on every run.
TEST(DecimalTest, BothAgreeWithTheGeneralConversionsOverASweep) {
  Random random(2026);
  for (int i = 0; i < 200000; ++i) {
    // Exponents from 2^-70 to 2^70 with random mantissas and signs, and
    // values on the hundredths grid, where ties and near-ties sit.
    const std::uint64_t draw = random.next();
    const std::uint64_t exponent_field = 1023 - 70 + (draw >> 56) % 141;
    const double any = fromBits((draw & 0x800FFFFFFFFFFFFFull) | (exponent_field << 52));
    const double grid = static_cast<double>(static_cast<std::int64_t>(random.next() % 2000000) -
                                            1000000) / 100.0 +
                        (static_cast<double>(random.next() % 3) - 1.0) * 0.005;
    for (double value : {any, grid}) {
      ASSERT_EQ(fixed2(value), generalFixed2(value)) << std::hexfloat << value;
      ASSERT_EQ(hundredthsJson(value), generalHundredthsJson(value)) << std::hexfloat << value;
    }
  }
}

TEST(DecimalTest, HundredthsRoundHalfAwayFromZeroAndDropALastZero) {
  const struct {
    double value;
    const char* text;
  } rows[] = {{12.0, "12.0"}, {12.3, "12.3"}, {12.05, "12.05"}, {-0.004, "-0.0"},
              {0.125, "0.13"}, {-0.125, "-0.13"}, {177.374, "177.37"}, {-3.0, "-3.0"}};
  for (const auto& row : rows) EXPECT_EQ(hundredthsJson(row.value), row.text) << row.value;
  EXPECT_EQ(roundedToHundredths(0.125), 0.13);
}

}  // namespace
}  // namespace arena
