#include "players/greedy/greedy_strategy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "players/testing/cloud_states.h"

namespace kelvanor {
namespace players {
namespace {

TEST(GreedyStrategyTest, SteersForTheNearestCloudItCanAbsorb) {
  struct Case {
    const char* name;
    GameState state;
    bool steers;
    Wind wind;
  };
  // The own cloud is first, at rest at (100, 100) with 200 vapour, unless a
  // case says otherwise. From rest the cruise costs 2 * 30 = 60 vapour.
  const Case cases[] = {
      {"one target to the east",
       {1, 0, {storm(100, 100, 0, 0, 200), rain(300, 100, 0, 0, 50)}},
       true,
       {30, 0}},
      {"the nearer of two",
       {1, 0, {storm(100, 100, 0, 0, 200), rain(300, 100, 0, 0, 50), rain(100, 250, 0, 0, 50)}},
       true,
       {0, 30}},
      {"the nearest is too big for the cost",
       {1, 0, {storm(100, 100, 0, 0, 200), rain(100, 160, 0, 0, 131), rain(100, 400, 0, 0, 20)}},
       true,
       {0, 30}},  // 131 + 60 + 10 is not below 200
      {"a bigger player nearby is no target",
       {1, 0, {storm(100, 100, 0, 0, 200), storm(140, 100, 0, 0, 300), rain(100, 400, 0, 0, 20)}},
       true,
       {0, 30}},
      {"the own place is where YOU says",
       {1, 1, {rain(300, 100, 0, 0, 50), storm(100, 100, 0, 0, 200)}},
       true,
       {30, 0}},
      {"nothing small enough",
       {1, 0, {storm(100, 100, 0, 0, 100), rain(300, 100, 0, 0, 40)}},
       false,
       {}},  // 40 + 60 + 10 is not below 100
      {"no own cloud",
       {1, kNoOwnCloud, {storm(100, 100, 0, 0, 200), rain(300, 100, 0, 0, 50)}},
       false,
       {}},
      {"alone", {1, 0, {storm(100, 100, 0, 0, 200)}}, false, {}},
      {"already on course",
       {1, 0, {storm(100, 100, 29, 1, 200), rain(300, 100, 0, 0, 50)}},
       false,
       {}},
      {"already absorbing it",
       {1, 0, {storm(100, 100, 0, 0, 200), rain(120, 100, 0, 0, 50)}},
       false,
       {}},
      {"turning back costs too much",
       {1, 0, {storm(100, 100, 30, 0, 200), rain(0, 100, 0, 0, 100)}},
       false,
       {}},  // the wind (-60, 0) costs 120: 100 + 120 + 10 is not below 200
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Wind> wind = chooseGreedyWind(c.state);
    ASSERT_EQ(wind.has_value(), c.steers);
    if (wind) {
      EXPECT_EQ(wind->dx, c.wind.dx);
      EXPECT_EQ(wind->dy, c.wind.dy);
    }
  }
}

TEST(GreedyStrategyTest, LeadsAMovingTarget) {
  // The target moves south; the wind aims ahead of it and the two meet.
  GameState state{1, 0, {storm(100, 100, 0, 0, 200), rain(300, 100, 0, 10, 50)}};
  std::optional<Wind> wind = chooseGreedyWind(state);
  ASSERT_TRUE(wind.has_value());
  EXPECT_GT(wind->dx, 0);
  EXPECT_GT(wind->dy, 0);
  EXPECT_NEAR(std::hypot(wind->dx, wind->dy), kCruiseSpeed, 1);
}

TEST(GreedyStrategyTest, DrawsItsTargetWhereItMeetsItAndItsChange) {
  // The target is the third cloud line; it moves south at 10 and is met at
  // cruise speed where the course and its track cross.
  GameState state{
      1, 1, {rain(500, 500, 0, 0, 300), storm(100, 100, 0, 0, 200), rain(300, 100, 0, 10, 50)}};
  Sketch sketch;
  std::optional<Wind> wind = chooseGreedyWind(state, &sketch);
  ASSERT_TRUE(wind.has_value());
  const double t = meetingTime(100, 100, 300, 100, 0, 10, kCruiseSpeed);
  ASSERT_GT(t, 0);
  EXPECT_NEAR(std::hypot(300 - 100, 100 + 10 * t - 100), kCruiseSpeed * t, 1e-6);
  char point[80];
  std::snprintf(point, sizeof point, "@draw point white 300.00 %.2f", 100 + 10 * t);
  char arrow[80];
  std::snprintf(arrow, sizeof arrow, "@draw arrow cyan 100.00 100.00 %.2f %.2f", 100.0 + wind->dx,
                100.0 + wind->dy);
  const std::vector<std::string> expected = {"@draw mark-nth 2 target", point, arrow};
  EXPECT_EQ(sketch.lines(), expected);

  // Already on course: the target and the meeting point, no change drawn.
  GameState on_course{1, 0, {storm(100, 100, 29, 1, 200), rain(300, 100, 0, 0, 50)}};
  Sketch still;
  EXPECT_FALSE(chooseGreedyWind(on_course, &still).has_value());
  ASSERT_EQ(still.lines().size(), 2u);
  EXPECT_EQ(still.lines()[0], "@draw mark-nth 1 target");
  // No target: nothing drawn.
  Sketch none;
  EXPECT_FALSE(chooseGreedyWind(GameState{1, 0, {storm(100, 100, 0, 0, 200)}}, &none).has_value());
  EXPECT_TRUE(none.lines().empty());
}

TEST(InterceptTest, MeetsTheTargetAtCruiseSpeed) {
  struct Case {
    double x, y, tx, ty, tvx, tvy;
  };
  const Case cases[] = {
      {0, 0, 100, 0, 0, 0},     {0, 0, 100, 0, 0, 10},   {0, 0, 100, 0, -10, 0},
      {0, 0, 100, 0, 10, 0},    {50, 50, 10, 20, 5, -5}, {0, 0, 0, 200, 0, -29},
      {0, 0, 100, 100, 20, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tx) + " " + std::to_string(c.ty) + " moving " +
                 std::to_string(c.tvx) + " " + std::to_string(c.tvy));
    double vx = 0;
    double vy = 0;
    interceptVelocity(c.x, c.y, c.tx, c.ty, c.tvx, c.tvy, 30, &vx, &vy);
    EXPECT_NEAR(std::hypot(vx, vy), 30, 1e-9);
    // Both reach the same point at the same time t: the distance is covered
    // by the velocity relative to the target.
    double dx = c.tx - c.x;
    double dy = c.ty - c.y;
    double rx = vx - c.tvx;
    double ry = vy - c.tvy;
    double t = (dx * rx + dy * ry) / (rx * rx + ry * ry);
    EXPECT_GT(t, 0);
    EXPECT_NEAR(c.x + vx * t, c.tx + c.tvx * t, 1e-6);
    EXPECT_NEAR(c.y + vy * t, c.ty + c.tvy * t, 1e-6);
  }
}

TEST(InterceptTest, AimsStraightAtATargetTooFastToMeet) {
  double vx = 0;
  double vy = 0;
  interceptVelocity(0, 0, 100, 0, 50, 0, 30, &vx, &vy);  // runs away faster than the cruise
  EXPECT_DOUBLE_EQ(vx, 30);
  EXPECT_DOUBLE_EQ(vy, 0);
  interceptVelocity(5, 5, 5, 5, 1, 1, 30, &vx, &vy);  // already there
  EXPECT_DOUBLE_EQ(vx, 0);
  EXPECT_DOUBLE_EQ(vy, 0);
}

TEST(WindTest, RoundsAndSaturatesEveryValue) {
  struct Case {
    double value;
    std::int32_t component;
  };
  const Case cases[] = {
      {0, 0},
      {2.4, 2},
      {2.5, 3},
      {-2.5, -3},
      {999.6, 1000},
      {1e12, kWindLimit},
      {-1e12, -kWindLimit},
      {std::numeric_limits<double>::infinity(), 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(windComponent(c.value), c.component);
  }
  EXPECT_DOUBLE_EQ(windCost({3, 4}), 10);
  EXPECT_DOUBLE_EQ(windCost({0, 0}), 0);
}

}  // namespace
}  // namespace players
}  // namespace kelvanor
