/*
 * Checks how a Cloud reads its five numbers from text, and what its squared speed, printed dump
 * and default-constructed form look like. The constructor consumes the caller's buffer as it
 * parses, so the table-driven tests give each case a fresh writable copy. SCOPED_TRACE names the
 * case's text when a check fails.
 */
#include "world/cloud.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace kelvanor {
namespace {

TEST(CloudTest, ParsesTheFieldTextAsTheProtocolWritesIt) {
  struct Case {
    const char* text;
    float x, y, vx, vy, vapour;
    const char* rest;  // what the caller's text holds afterwards
  };
  // A field followed by a space is removed from the text once read, and the next one moves to the
  // front. With "1 2 3 4" the 4 has no space after it, so it stays and is read again as vapour.
  // Text that is no number gives 0, "7abc" gives its leading 7, and 1e39 exceeds the float range
  // and becomes infinity. The finite values are exact in float, so plain equality works.
  const Case cases[] = {
      {"12.5 -3 0.25 1 40\r", 12.5f, -3, 0.25f, 1, 40, "40\r"},
      {"1 2 3 4", 1, 2, 3, 4, 4, "4"},  // a missing field repeats the last one
      {"9", 9, 9, 9, 9, 9, "9"},
      {"1 2 3 4 5 6", 1, 2, 3, 4, 5, "6"},
      {"", 0, 0, 0, 0, 0, ""},
      {"1 2 3 4 ", 1, 2, 3, 4, 0, ""},  // trailing space: the fifth field is empty
      {"word 7abc 1e2 -0.5 .25", 0, 7, 100, -0.5f, 0.25f, ".25"},
      {"1e39 -1e39 0 0 1", std::numeric_limits<float>::infinity(),
       -std::numeric_limits<float>::infinity(), 0, 0, 1, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The + 1 copies the terminating null too, which the parser needs to find the end; a string
    // literal itself must not be written to.
    std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
    Cloud cloud(text.data(), RAINCLOUD);
    EXPECT_EQ(cloud.getPosition().x, c.x);
    EXPECT_EQ(cloud.getPosition().y, c.y);
    EXPECT_EQ(cloud.getVelocity().x, c.vx);
    EXPECT_EQ(cloud.getVelocity().y, c.vy);
    EXPECT_EQ(cloud.getVapour(), c.vapour);
    EXPECT_EQ(cloud.getScore(), -1);
    EXPECT_EQ(cloud.getKind(), RAINCLOUD);
    EXPECT_EQ(cloud.getNext(), nullptr);
    EXPECT_STREQ(text.data(), c.rest);
  }
}

TEST(CloudTest, SpeedSquaredIsTruncated) {
  struct Case {
    const char* text;
    std::int32_t expected;
  };
  // 0.25 and 1 give 0.0625 + 1 = 1.0625, cut to 1. For 1e20 the square fits no int32, and the
  // expected result is the smallest int32.
  const Case cases[] = {
      {"0 0 3 4 1", 25},
      {"0 0 0.5 0.5 1", 0},  // 0.5 truncates to 0
      {"0 0 0.25 1 1", 1},   // 1.0625
      {"0 0 -3 -4 1", 25},
      {"0 0 1e20 0 1", std::numeric_limits<std::int32_t>::min()},  // beyond the range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
    EXPECT_EQ(Cloud(text.data(), THUNDERSTORM).getSpeedSquared(), c.expected);
  }
}

TEST(CloudTest, PrintWritesTheFourLineDump) {
  struct Case {
    const char* text;
    const char* dump;
  };
  // Numbers come out with six significant digits: 100000 stays plain while 1000000 turns into
  // 1e+06, and 1234567 is rounded to 1.23457e+06.
  const Case cases[] = {
      {"12.5 -3 0.25 1 40\r", "Position: 12.5, -3\nVelocity: 0.25, 1\nVapour: 40\nScore: -1\n\n"},
      {"100000 1000000 0.0001 0.00001 1234567",
       "Position: 100000, 1e+06\nVelocity: 0.0001, 1e-05\nVapour: 1.23457e+06\nScore: -1\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
    Cloud cloud(text.data(), THUNDERSTORM);
    testing::internal::CaptureStdout();
    cloud.print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.dump);
  }
}

TEST(CloudTest, SentinelIsAllZero) {
  Cloud sentinel;
  EXPECT_EQ(sentinel.getKind(), NO_KIND);
  EXPECT_EQ(sentinel.getPosition().x, 0.0f);
  EXPECT_EQ(sentinel.getPosition().y, 0.0f);
  EXPECT_EQ(sentinel.getVelocity().x, 0.0f);
  EXPECT_EQ(sentinel.getVelocity().y, 0.0f);
  EXPECT_EQ(sentinel.getVapour(), 0.0f);
  EXPECT_EQ(sentinel.getNext(), nullptr);
}

}  // namespace
}  // namespace kelvanor
