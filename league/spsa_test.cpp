// The SPSA step against worked figures: the gains, the random rounding,
// the clamps and one update, with no game played.
#include "league/spsa.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace league {
namespace {

SpsaParam param(const std::string& text) {
  SpsaParam parsed;
  std::string error;
  EXPECT_TRUE(parseSpsaParam(text, &parsed, &error)) << error;
  return parsed;
}

TEST(SpsaTest, ReadsParametersAndRefusesWhatIsNone) {
  const SpsaParam margin = param("margin=50,0,100,4,0.002");
  EXPECT_EQ(margin.name, "margin");
  EXPECT_FALSE(margin.integer);
  EXPECT_EQ(margin.start, 50);
  EXPECT_EQ(margin.min, 0);
  EXPECT_EQ(margin.max, 100);
  EXPECT_EQ(margin.c_end, 4);
  EXPECT_EQ(margin.r_end, 0.002);
  const SpsaParam horizon = param("horizon:int=40,10,80,5,0.001");
  EXPECT_EQ(horizon.name, "horizon");
  EXPECT_TRUE(horizon.integer);
  const struct {
    const char* text;
    const char* said;
  } refused[] = {
      {"margin", "NAME=START"},
      {"=1,0,2,1,0.1", "name"},
      {"ma rgin=1,0,2,1,0.1", "name"},
      {"margin=1,0,2,1", "five numbers"},
      {"margin=1,0,2,1,0.1,7", "five numbers"},
      {"margin=1,0,x,1,0.1", "not a number"},
      {"margin=nan,0,2,1,0.1", "not a number"},
      {"margin=3,0,2,1,0.1", "within MIN and MAX"},
      {"margin=1,2,0,1,0.1", "within MIN and MAX"},
      {"margin=1,0,2,0,0.1", "C_END"},
      {"margin=1,0,2,1,-0.1", "R_END"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.text);
    SpsaParam parsed;
    std::string error;
    EXPECT_FALSE(parseSpsaParam(r.text, &parsed, &error));
    EXPECT_NE(error.find(r.said), std::string::npos) << error;
  }
}

// c_k = c_end (N / k)^gamma and a_k = r_end c_end^2 ((A + N) / (A + k))^alpha,
// A = N / 10, worked apart for c_end 4, r_end 0.002 and 100 iterations.
TEST(SpsaTest, TheGainsEndAtCEndAndREnd) {
  const SpsaParam margin = param("margin=50,0,100,4,0.002");
  const struct {
    int k;
    double c;
    double a;
  } gains[] = {
      {1, 6.368835, 0.127982},
      {10, 5.047310, 0.089299},
      {50, 4.290066, 0.046092},
      {100, 4.0, 0.032},  // c_end, and a_N / c_N^2 = r_end
  };
  for (const auto& g : gains) {
    SCOPED_TRACE(g.k);
    EXPECT_NEAR(spsaC(margin, g.k, 100), g.c, 1e-6);
    EXPECT_NEAR(spsaA(margin, g.k, 100), g.a, 1e-6);
  }
}

TEST(SpsaTest, AnIntegerIsRoundedUpWithTheChanceOfItsFraction) {
  const struct {
    double value;
    double uniform;
    double rounded;
  } cases[] = {
      {2.3, 0.0, 3}, {2.3, 0.29, 3}, {2.3, 0.3, 2}, {2.3, 0.99, 2},
      {-2.3, 0.69, -2}, {-2.3, 0.71, -3}, {4.0, 0.0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " at " + std::to_string(c.uniform));
    EXPECT_EQ(roundAtRandom(c.value, c.uniform), c.rounded);
  }
  Spsa spsa({param("margin=50,0,100,4,0.002"), param("depth:int=2.5,1,3,1,0.1")}, 100);
  // Rounded only where the parameter is an integer, and within its bounds.
  EXPECT_EQ(spsa.played({50.4, 2.5}, {0.1, 0.1}), (std::vector<double>{50.4, 3}));
  EXPECT_EQ(spsa.played({50.4, 2.5}, {0.9, 0.9}), (std::vector<double>{50.4, 2}));
  EXPECT_EQ(spsa.played({50.4, 3.2}, {0.0, 0.0}), (std::vector<double>{50.4, 3}));
}

// One iteration: the signs the coins draw, both sides within MIN and MAX,
// theta moved by a_1 / c_1 times the result times the sign.
TEST(SpsaTest, AStepPlaysBothSidesAndMovesThetaByItsResult) {
  Spsa spsa({param("margin=50,0,100,4,0.002"), param("edge=99,0,100,4,0.002")}, 100);
  const Spsa::Step step = spsa.step(1, {0.7, 0.2});
  EXPECT_EQ(step.signs, (std::vector<double>{1, -1}));
  EXPECT_NEAR(step.plus[0], 56.368835, 1e-6);
  EXPECT_NEAR(step.minus[0], 43.631165, 1e-6);
  EXPECT_NEAR(step.plus[1], 92.631165, 1e-6);
  EXPECT_EQ(step.minus[1], 100) << "clamped at MAX";
  spsa.update(step, 1);  // theta + won the pair
  EXPECT_NEAR(spsa.theta()[0], 50 + 0.020095, 1e-6);
  EXPECT_NEAR(spsa.theta()[1], 99 - 0.020095, 1e-6);
  // A result that would carry it past MAX stops there.
  Spsa near_edge({param("edge=99.99,0,100,4,0.002")}, 100);
  near_edge.update(near_edge.step(1, {0.9}), 2);
  EXPECT_EQ(near_edge.theta()[0], 100);
}

}  // namespace
}  // namespace league
