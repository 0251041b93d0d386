/*
 * Draws into a Sketch through its drawing calls, compares the collected lines with exact expected
 * text, and checks that clear() leaves none.
 */
#include "players/common/sketch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kelvanor {
namespace players {
namespace {

TEST(SketchTest, WritesEachDrawingAsALineOfTheDrawingSyntax) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Sketch sketch;
  // -3.125 is exact in binary, so two decimals is a true tie; the expected -3.12 rounds it to the
  // even digit.
  sketch.line(1, 2.5, -3.125, 4);
  sketch.arrow(10, 20, 40, 60, "cyan");
  sketch.circle(100, 100, 25.004, "#ff8800");
  sketch.point(7, 8, "white");
  sketch.markNth(3, "target");
  sketch.markNth(0, "");
  sketch.text(5, 6, "two words", "red");
  sketch.point(nan, 1);           // left out
  sketch.circle(0, 0, INFINITY);  // left out
  // Nine calls give seven lines, in call order: the two non-finite drawings add nothing.
  const std::vector<std::string> expected = {
      "@draw line 1.00 2.50 -3.12 4.00",
      "@draw arrow cyan 10.00 20.00 40.00 60.00",
      "@draw circle #ff8800 100.00 100.00 25.00",
      "@draw point white 7.00 8.00",
      "@draw mark-nth 3 target",
      "@draw mark-nth 0",
      "@draw text red 5.00 6.00 two words",
  };
  EXPECT_EQ(sketch.lines(), expected);
  sketch.clear();
  EXPECT_TRUE(sketch.lines().empty());
}

}  // namespace
}  // namespace players
}  // namespace kelvanor
