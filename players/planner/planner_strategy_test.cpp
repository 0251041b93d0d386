#include "players/planner/planner_strategy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "players/greedy/greedy_strategy.h"
#include "players/testing/cloud_states.h"

namespace kelvanor {
namespace players {
namespace {

// Small worlds whose best course is known. The own cloud is the first.
TEST(PlannerStrategyTest, ChoosesTheKnownBestCourse) {
  struct Case {
    const char* name;
    GameState state;
    Course::Kind kind;
    int cloud;  // the place of the cloud the best course is aimed at or flees
    int sign_dx, sign_dy;  // the signs of its wind
  };
  const Case cases[] = {
      {"a target straight ahead",
       {1, 0, {storm(100, 300, 0, 0, 200), rain(220, 300, 0, 0, 60)}},
       Course::INTERCEPT, 1, 1, 0},
      {"the target that comes to it is left to come",
       {1, 0, {storm(100, 300, 0, 0, 200), rain(160, 300, -20, 0, 60)}},
       Course::KEEP, 1, 0, 0},
      // The straight course to the east runs into a raincloud bigger than
      // itself; the one to the north meets a target as good.
      {"a bigger cloud on the path",
       {1, 0, {storm(100, 300, 0, 0, 200), rain(180, 300, 0, 0, 300), rain(300, 300, 0, 0, 60),
               rain(100, 160, 0, 0, 60)}},
       Course::INTERCEPT, 3, 0, -1},
      {"a thunderstorm that can turn on it",
       {1, 0, {storm(400, 300, 0, 0, 100), storm(330, 300, 0, 0, 400)}},
       Course::FLIGHT, 1, 1, 0},
      {"a smaller thunderstorm is a target",
       {1, 0, {storm(400, 300, 0, 0, 300), storm(520, 300, 0, 0, 100)}},
       Course::INTERCEPT, 1, 1, 0},
      {"the target ahead of a moving target",
       {1, 0, {storm(100, 300, 0, 0, 200), rain(200, 200, 0, 20, 60)}},
       Course::INTERCEPT, 1, 1, 0},
  };
  const Planner planner{PlannerOptions()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Course> courses = planner.weighCourses(c.state);
    ASSERT_FALSE(courses.empty());
    const Course& best = courses.front();
    EXPECT_EQ(best.kind, c.kind);
    EXPECT_EQ(best.cloud, c.cloud);
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    EXPECT_EQ(sign(best.wind.dx), c.sign_dx) << best.wind.dx;
    if (c.sign_dy != 0 || c.kind != Course::INTERCEPT) {
      EXPECT_EQ(sign(best.wind.dy), c.sign_dy) << best.wind.dy;
    }
    for (std::size_t i = 1; i < courses.size(); ++i)
      EXPECT_GE(best.score(), courses[i].score());
  }
}

TEST(PlannerStrategyTest, AimsWhereABouncingTargetWillBe) {
  // The target reaches the right edge within a unit of game time and comes
  // back: every meeting point lies on the plane, where the arena will have
  // bounced it.
  const GameState state{1, 0, {storm(500, 300, 0, 0, 200), rain(780, 300, 30, 0, 60)}};
  int intercepts = 0;
  for (const Course& course : Planner{PlannerOptions()}.weighCourses(state)) {
    if (course.kind != Course::INTERCEPT) continue;
    ++intercepts;
    EXPECT_LE(course.meet_x, 800) << course.wind.dx;
    EXPECT_GE(course.meet_x, 0) << course.wind.dx;
  }
  EXPECT_GE(intercepts, 2);  // the arrivals it can pay for
}

TEST(PlannerStrategyTest, ChargesADangerBySoonItCouldMeet) {
  // The same thunderstorm, nearer: the course that keeps still is charged more.
  const Planner planner{PlannerOptions()};
  double last_danger = 0;
  for (double gap : {300.0, 200.0, 120.0}) {
    SCOPED_TRACE(gap);
    const GameState state{1, 0, {storm(400, 300, 0, 0, 100), storm(400 - gap, 300, 0, 0, 400)}};
    const std::vector<Course> courses = planner.weighCourses(state);
    double keep_danger = -1;
    for (const Course& course : courses) {
      if (course.kind == Course::KEEP) keep_danger = course.danger;
    }
    EXPECT_GT(keep_danger, last_danger);
    last_danger = keep_danger;
  }
}

TEST(PlannerStrategyTest, NeverSendsAWindItCannotPayFor) {
  struct Case {
    const char* name;
    GameState state;
  };
  const Case cases[] = {
      // The only target is far: every course to it costs more than it has.
      {"a target too far", {1, 0, {storm(100, 300, 0, 0, 30), rain(700, 300, 0, 0, 5)}}},
      {"a danger it cannot flee", {1, 0, {storm(100, 300, 0, 0, 8), storm(160, 300, 0, 0, 400)}}},
      {"moving fast, a target behind",
       {1, 0, {storm(400, 300, 60, 0, 40), rain(300, 300, 0, 0, 10)}}},
  };
  PlannerOptions options;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CloudState& own = c.state.clouds[0];
    for (const Course& course : Planner(options).weighCourses(c.state)) {
      EXPECT_LT(windCost(course.wind) + options.margin, own.vapour)
          << course.wind.dx << " " << course.wind.dy;
    }
    Planner planner(options);
    const std::optional<Wind> wind = planner.choose(c.state, nullptr);
    if (wind) {
      EXPECT_LT(windCost(*wind) + options.margin, own.vapour);
    }
  }
  // The far target: nothing it can pay for brings anything, so it drifts.
  Planner planner(options);
  EXPECT_FALSE(planner.choose(cases[0].state, nullptr));
}

TEST(PlannerStrategyTest, DriftsOnAnOddState) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const CloudState own = storm(100, 300, 0, 0, 200);
  const CloudState target = rain(220, 300, 0, 0, 60);
  struct Case {
    const char* name;
    GameState state;
  };
  const Case cases[] = {
      {"no own cloud", {1, kNoOwnCloud, {own, target}}},
      {"an own cloud past the clouds", {1, 2, {own, target}}},
      {"no clouds", {1, 0, {}}},
      {"a tick before the first", {-1, 0, {own, target}}},
      {"the game's last tick past", {300, 0, {own, target}}},
      {"a place not a number", {1, 0, {own, rain(nan, 300, 0, 0, 60)}}},
      {"an endless velocity", {1, 0, {own, rain(220, 300, inf, 0, 60)}}},
      {"a place far off the plane", {1, 0, {own, rain(1e9, 300, 0, 0, 60)}}},
      {"negative vapour", {1, 0, {own, rain(220, 300, 0, 0, -1)}}},
      {"an own cloud without vapour", {1, 0, {storm(100, 300, 0, 0, 0), target}}},
      {"endless vapour", {1, 0, {storm(100, 300, 0, 0, inf), target}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Planner planner{PlannerOptions()};
    EXPECT_TRUE(planner.weighCourses(c.state).empty());
    Sketch sketch;
    EXPECT_FALSE(planner.choose(c.state, &sketch));
    EXPECT_TRUE(sketch.lines().empty());
  }
  // More clouds than a game can hold.
  GameState crowded{1, 0, {own}};
  crowded.clouds.resize(20001, rain(700, 500, 0, 0, 1));
  EXPECT_TRUE(Planner{PlannerOptions()}.weighCourses(crowded).empty());
}

TEST(PlannerStrategyTest, ActsOncePerTick) {
  const GameState state{5, 0, {storm(100, 300, 0, 0, 200), rain(220, 300, 0, 0, 60)}};
  Planner planner{PlannerOptions()};
  EXPECT_TRUE(planner.choose(state, nullptr));
  EXPECT_FALSE(planner.choose(state, nullptr));  // the same tick again
  GameState earlier = state;
  earlier.tick = 4;
  EXPECT_FALSE(planner.choose(earlier, nullptr));
  GameState later = state;
  later.tick = 6;
  EXPECT_TRUE(planner.choose(later, nullptr));
}

TEST(PlannerStrategyTest, DrawsItsPlan) {
  struct Case {
    const char* name;
    GameState state;
    const char* drawings[3];  // each begins a line of the sketch
  };
  const Case cases[] = {
      {"a target",
       {1, 0, {storm(100, 300, 0, 0, 200), rain(220, 300, 0, 0, 60)}},
       {"@draw mark-nth 1 target", "@draw point white ", "@draw arrow cyan 100.00 300.00 "}},
      {"a target that comes to it",
       {1, 0, {storm(100, 300, 0, 0, 200), rain(160, 300, -20, 0, 60)}},
       {"@draw mark-nth 1 target", "@draw point white ", "@draw line grey 100.00 300.00 "}},
      {"a danger",
       {1, 0, {storm(100, 300, 0, 0, 200), storm(100, 180, 0, 0, 400)}},
       {"@draw mark-nth orange 1 fleeing", "@draw mark-nth red 1 danger in ",
        "@draw arrow cyan 100.00 300.00 100.00 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Planner planner{PlannerOptions()};
    Sketch sketch;
    planner.choose(c.state, &sketch);
    std::string all;
    for (const std::string& line : sketch.lines()) all += "\n" + line;
    for (const char* drawing : c.drawings)
      EXPECT_NE(all.find(std::string("\n") + drawing), std::string::npos) << drawing << all;
  }
}

}  // namespace
}  // namespace players
}  // namespace kelvanor
