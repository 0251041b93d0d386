/*
 * Checks the pair counts, the LLR, Wald's bounds and the decisions drawn from them, first on fixed
 * records and then by playing simulated tests. The fixed cases compare against known values and
 * against symmetries that hold whatever the values are. An exhaustive sweep bounds what a few
 * pairs can say. The simulation runs the whole chain, from addPair() to decide(), over many seeded
 * tests and measures how often it picks the wrong hypothesis. The tests share no state, and each
 * simulated case seeds its own generator.
 */
#include "league/sprt.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

namespace league {
namespace {

// Sets the cells directly instead of through addPair(), so that a case can state large or lopsided
// counts in one line.
Pentanomial record(std::array<std::int64_t, 5> cells) {
  Pentanomial counts;
  counts.cells = cells;
  return counts;
}

// The same pairs seen by the other bot: a pair worth k half points to one is worth 4 - k to the
// other, so {1, 2, 3, 4, 5} becomes {5, 4, 3, 2, 1}.
Pentanomial mirrored(const Pentanomial& counts) {
  Pentanomial mirror;
  for (std::size_t k = 0; k < 5; ++k) mirror.cells[k] = counts.cells[4 - k];
  return mirror;
}

// A uniform value in [0, 1) from the generator's integers alone, so that a
// seed plays the same games with every standard library.
double uniform01(std::mt19937_64& random) {
  // The shift keeps the top 53 bits, which a double holds exactly, and the divisor is 2^53. The
  // largest result is therefore 1 - 2^-53, and 1 itself is never returned.
  return static_cast<double>(random() >> 11) / 9007199254740992.0;
}

TEST(PentanomialTest, CountsEachPairInTheCellOfItsScore) {
  struct Case {
    GameScore first, second;
    std::size_t cell;
  };
  // All nine combinations of three scores. The cell is the sum of the half points: WIN + DRAW is 2
  // + 1, cell 3.
  const Case kCases[] = {
      {GameScore::LOSS, GameScore::LOSS, 0}, {GameScore::LOSS, GameScore::DRAW, 1},
      {GameScore::DRAW, GameScore::LOSS, 1}, {GameScore::WIN, GameScore::LOSS, 2},
      {GameScore::LOSS, GameScore::WIN, 2},  {GameScore::DRAW, GameScore::DRAW, 2},
      {GameScore::WIN, GameScore::DRAW, 3},  {GameScore::DRAW, GameScore::WIN, 3},
      {GameScore::WIN, GameScore::WIN, 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.first)) + "+" +
                 std::to_string(static_cast<int>(c.second)));
    Pentanomial counts;
    counts.addPair(c.first, c.second);
    // Adding the pair in both orders must fill the same cell twice, as the count ignores which
    // game came first.
    counts.addPair(c.second, c.first);
    std::array<std::int64_t, 5> expected{};
    expected[c.cell] = 2;
    EXPECT_EQ(counts.cells, expected);
    EXPECT_EQ(counts.pairs(), 2);
  }
}

// The sums here are 3 + 2 = 5 and 0 - 1 = -1, both outside the cells 0 to 4. The exception has to
// come before the increment, which the final count of 0 confirms.
TEST(PentanomialTest, RejectsAScoreThatIsNoneOfTheThree) {
  Pentanomial counts;
  EXPECT_THROW(counts.addPair(static_cast<GameScore>(3), GameScore::WIN), std::invalid_argument);
  EXPECT_THROW(counts.addPair(GameScore::LOSS, static_cast<GameScore>(-1)), std::invalid_argument);
  EXPECT_EQ(counts.pairs(), 0);
}

TEST(LlrTest, KnownRecords) {
  struct Case {
    const char* name;
    std::array<std::int64_t, 5> cells;
    double elo0, elo1;
    double expected;
    double tolerance;
  };
  // Expected values worked out from the formula in sprt.h, apart from the
  // regularized empty cells, independently of the code (by bisection for
  // each lambda).
  const Case kCases[] = {
      {"every pair split, hypotheses about 0", {0, 0, 100, 0, 0}, -5, 5, 0, 1e-9},
      // No spread at all: finite, and for the nearer hypothesis by as much
      // as 100 pairs can say, not by the lack of spread.
      {"every pair split, 0 against 10", {0, 0, 100, 0, 0}, 0, 10, -2.9111751479742636, 1e-9},
      {"three pairs split, 0 against 50", {0, 0, 3, 0, 0}, 0, 50, -0.45650025329369803, 1e-9},
      {"A stronger", {0, 5, 20, 50, 25}, 0, 10, 2.836721376036814, 1e-9},
      {"B stronger", {25, 50, 20, 5, 0}, 0, 10, -2.9195602838777397, 1e-9},
      {"about equal", {10, 20, 40, 25, 5}, 0, 5, -0.17856436041578266, 1e-9},
      {"two empty cells", {3, 0, 50, 10, 0}, 0, 10, 0.32472870137205645, 1e-9},
      {"one lost pair", {1, 0, 0, 0, 0}, 0, 10, -0.02925544637039795, 1e-9},
      {"20 pairs of two wins", {0, 0, 0, 0, 20}, 0, 10, 0.5674190961773042, 1e-9},
      {"no pairs", {0, 0, 0, 0, 0}, 0, 10, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const double ratio = llr(record(c.cells), c.elo0, c.elo1);
    EXPECT_TRUE(std::isfinite(ratio));
    // The "no pairs" case has a tolerance of 0: llr() must return exactly 0 there, before it
    // divides by any total.
    EXPECT_NEAR(ratio, c.expected, c.tolerance);
  }
}

// Swapping the bots turns an expected score s into 1 - s, so A's hypotheses 0 and 10 are B's 0 and
// -10. B's call passes them as elo0 = -10, elo1 = 0, which also exchanges the roles of H0 and H1,
// hence the minus sign.
TEST(LlrTest, MirroringTheRecordAndTheHypothesesNegatesIt) {
  // B's view of A's record: the cells reversed, the hypotheses negated.
  const std::array<std::int64_t, 5> kRecords[] = {
      {0, 0, 100, 0, 0}, {1, 2, 3, 4, 5}, {0, 7, 0, 0, 40}, {13, 0, 0, 0, 0}, {2, 9, 31, 8, 1}};
  for (const auto& cells : kRecords) {
    SCOPED_TRACE(::testing::PrintToString(cells));
    const Pentanomial counts = record(cells);
    // The tolerance grows with the LLR, because the two sides solve for their lambdas separately
    // and their rounding errors scale with the counts.
    EXPECT_NEAR(llr(counts, 0, 10), -llr(mirrored(counts), -10, 0),
                1e-9 * (1 + std::fabs(llr(counts, 0, 10))));
    // The same record with both hypotheses swapped says the opposite.
    EXPECT_NEAR(llr(counts, 0, 10), -llr(counts, 10, 0), 1e-12);
  }
}

TEST(LlrTest, GrowsWithThePairsAtTheSameFrequencies) {
  const Pentanomial once = record({2, 9, 31, 28, 10});
  const Pentanomial ten_times = record({20, 90, 310, 280, 100});
  EXPECT_GT(llr(once, 0, 10), 0);
  EXPECT_NEAR(llr(ten_times, 0, 10), 10 * llr(once, 0, 10), 1e-9);
}

TEST(SprtBoundsTest, WaldsBounds) {
  struct Case {
    double alpha, beta, lower, upper;
  };
  // The last row can be checked by hand: lower = ln(0.25 / 0.5) = ln 0.5 and upper = ln(0.75 /
  // 0.5) = ln 1.5. Its unequal rates would expose alpha and beta being exchanged.
  const Case kCases[] = {
      {0.05, 0.05, -2.9444389791664403, 2.9444389791664403},  // ln 19
      {0.05, 0.10, -2.251291798606495, 2.8903717578961645},
      {0.5, 0.25, std::log(0.5), std::log(1.5)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.alpha) + " " + std::to_string(c.beta));
    const SprtBounds bounds = sprtBounds(c.alpha, c.beta);
    EXPECT_NEAR(bounds.lower, c.lower, 1e-12);
    EXPECT_NEAR(bounds.upper, c.upper, 1e-12);
  }
  EXPECT_NEAR(sprtBounds(0.05, 0.05).upper, 2.944, 5e-4);
}

TEST(SprtBoundsTest, RejectsErrorRatesThatGiveNoTest) {
  const double kNan = std::numeric_limits<double>::quiet_NaN();
  // Rates of 0.5 and 0.5 sum to exactly 1 and would put both bounds at ln 1 = 0, leaving no room
  // to continue. A NaN fails every comparison, so it is caught only because the check is written
  // as the negation of the valid range.
  const double kRejected[][2] = {{0, 0.05},  {0.05, 0},    {-0.1, 0.05}, {0.5, 0.5},
                                 {0.7, 0.4}, {kNan, 0.05}, {0.05, kNan}, {1, 0.05}};
  for (const auto& rates : kRejected) {
    SCOPED_TRACE(std::to_string(rates[0]) + " " + std::to_string(rates[1]));
    EXPECT_THROW(sprtBounds(rates[0], rates[1]), std::invalid_argument);
    // An LLR of 0 lies between any valid bounds, so the exception can come only from the rates.
    EXPECT_THROW(decide(0, rates[0], rates[1]), std::invalid_argument);
  }
}

TEST(DecideTest, StopsAtTheBounds) {
  struct Case {
    double llr;
    Decision expected;
  };
  // The cases at kUpper and one double inside it pass only if the bounds computed from 0.05 equal
  // log(19.0) and its negative to the last bit. Rewriting the formula in sprtBounds() in an
  // equivalent form can break them by rounding alone.
  const double kUpper = std::log(19.0);
  const Case kCases[] = {
      {0, Decision::CONTINUE},
      {kUpper, Decision::ACCEPT_H1},
      {std::nextafter(kUpper, 0.0), Decision::CONTINUE},
      {-kUpper, Decision::ACCEPT_H0},
      {std::nextafter(-kUpper, 0.0), Decision::CONTINUE},
      {2.95, Decision::ACCEPT_H1},
      {-2.95, Decision::ACCEPT_H0},
      {2.94, Decision::CONTINUE},
      {std::numeric_limits<double>::infinity(), Decision::ACCEPT_H1},
      {-std::numeric_limits<double>::infinity(), Decision::ACCEPT_H0},
      {std::numeric_limits<double>::quiet_NaN(), Decision::CONTINUE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.llr);
    EXPECT_EQ(decide(c.llr, 0.05, 0.05), c.expected);
  }
}

// The pairs of neighbouring counts pin the crossing of ln 19, about 2.944: at 0.1543 a pair, 19
// lost pairs reach 2.93 and 20 reach 3.09. Split pairs against 10 Elo weigh about 0.0291 each, so
// 100 give 2.91 and 102 give 2.97.
TEST(DecideTest, DecidesFromTheFirstPairThatCrossesABound) {
  struct Case {
    const char* name;
    std::array<std::int64_t, 5> cells;
    double elo1;
    Decision expected;
  };
  // H0 0 Elo; the LLR of n pairs all lost is about -0.0292 n against
  // H1 10, -0.1543 n against H1 50.
  const Case kCases[] = {
      {"one pair of two wins", {0, 0, 0, 0, 1}, 10, Decision::CONTINUE},
      {"three pairs split", {0, 0, 3, 0, 0}, 50, Decision::CONTINUE},
      {"19 pairs of two losses", {19, 0, 0, 0, 0}, 50, Decision::CONTINUE},
      {"20 pairs of two losses", {20, 0, 0, 0, 0}, 50, Decision::ACCEPT_H0},
      {"100 pairs of two losses", {100, 0, 0, 0, 0}, 10, Decision::CONTINUE},
      {"101 pairs of two losses", {101, 0, 0, 0, 0}, 10, Decision::ACCEPT_H0},
      {"100 pairs split", {0, 0, 100, 0, 0}, 10, Decision::CONTINUE},
      {"102 pairs split", {0, 0, 102, 0, 0}, 10, Decision::ACCEPT_H0},
      {"120 pairs of two wins", {0, 0, 0, 0, 120}, 50, Decision::ACCEPT_H1},
      {"200 pairs, B stronger", {50, 100, 40, 10, 0}, 10, Decision::ACCEPT_H0},
      {"200 pairs, A stronger", {0, 10, 40, 100, 50}, 10, Decision::ACCEPT_H1},
      {"100 pairs about even", {10, 20, 40, 25, 5}, 10, Decision::CONTINUE},
      {"no pairs", {0, 0, 0, 0, 0}, 10, Decision::CONTINUE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decide(record(c.cells), 0, c.elo1, 0.05, 0.05), c.expected)
        << llr(record(c.cells), 0, c.elo1);
  }
  // Bad rates must be rejected whatever the record says; alpha is 0 here.
  EXPECT_THROW(decide(record({0, 0, 0, 0, 20}), 0, 10, 0, 0.05), std::invalid_argument);
}

// Every record of a few pairs: however the pairs went, their LLR stays
// within what as many pairs all lost or all won give, so that no handful of
// pairs crosses a bound.
TEST(LlrTest, AFewPairsSayLittleHoweverTheyWent) {
  for (const double elo1 : {10.0, 50.0}) {
    for (std::int64_t n = 1; n <= 12; ++n) {
      SCOPED_TRACE("elo1 " + std::to_string(elo1) + ", pairs " + std::to_string(n));
      // The two extremes differ in size, so the larger is taken: against 50 Elo a lost pair weighs
      // about 0.154 and a won pair about 0.134. Twelve lost pairs give about 1.85, still short of
      // ln 19.
      const double most = std::max(std::fabs(llr(record({n, 0, 0, 0, 0}), 0, elo1)),
                                   std::fabs(llr(record({0, 0, 0, 0, n}), 0, elo1)));
      EXPECT_LT(most, std::log(19.0));
      for (std::int64_t a = 0; a <= n; ++a) {
        for (std::int64_t b = 0; a + b <= n; ++b) {
          for (std::int64_t c = 0; a + b + c <= n; ++c) {
            for (std::int64_t d = 0; a + b + c + d <= n; ++d) {
              // The last cell takes what the other four leave, so the loops visit each split of n
              // pairs over five cells once: 1820 records for n = 12.
              const double ratio = llr(record({a, b, c, d, n - a - b - c - d}), 0, elo1);
              // The extreme records are part of the sweep and equal the limit, hence the small
              // allowance for rounding. ASSERT ends the test at the first failure instead of
              // reporting thousands.
              ASSERT_LE(std::fabs(ratio), most * (1 + 1e-9)) << a << " " << b << " " << c << " "
                                                               << d;
            }
          }
        }
      }
    }
  }
}

// Game pairs between bots `true_elo` apart, without draws, each game won by
// A with the logistic expected score, tested after every pair until the test
// decides or `pair_limit` pairs are played (CONTINUE).
Decision runSprt(std::mt19937_64& random, double true_elo, double elo0, double elo1, double alpha,
                 double beta, int pair_limit) {
  // A difference of 0 gives 0.5, and 10 Elo gives about 0.514.
  const double win_chance = 1.0 / (1.0 + std::pow(10.0, -true_elo / 400.0));
  Pentanomial counts;
  for (int pair = 0; pair < pair_limit; ++pair) {
    // Each game draws in a statement of its own, which fixes the order of the draws. As two
    // arguments of one call they could be evaluated in either order, and a seed would no longer
    // mean the same games everywhere.
    const GameScore first = uniform01(random) < win_chance ? GameScore::WIN : GameScore::LOSS;
    const GameScore second = uniform01(random) < win_chance ? GameScore::WIN : GameScore::LOSS;
    counts.addPair(first, second);
    // The test is taken after each pair because the error rates under test belong to stopping at
    // the first crossing, not to one look at the end.
    const Decision decision = decide(counts, elo0, elo1, alpha, beta);
    if (decision != Decision::CONTINUE) return decision;
  }
  return Decision::CONTINUE;
}

// The hypotheses are always 0 and 10 Elo. True differences of 40 and -30 lie beyond them, so wrong
// decisions must be far rarer: at most 4 runs in 400, against 40 when the truth is one of the
// hypotheses.
TEST(SprtSimulationTest, ErrorRatesStayNearAlphaAndBeta) {
  struct Case {
    double true_elo;
    std::uint64_t seed;
    double max_wrong;  // share of runs that may accept the false hypothesis
    double min_right;  // share of runs that must accept the true one
    Decision right, wrong;
  };
  const double kAlpha = 0.05, kBeta = 0.05;
  const int kRuns = 400;
  const int kPairLimit = 20000;
  const Case kCases[] = {
      {0, 0x51, 0.10, 0.85, Decision::ACCEPT_H0, Decision::ACCEPT_H1},   // alpha
      {10, 0x52, 0.10, 0.85, Decision::ACCEPT_H1, Decision::ACCEPT_H0},  // beta
      {40, 0x53, 0.01, 0.95, Decision::ACCEPT_H1, Decision::ACCEPT_H0},
      {-30, 0x54, 0.01, 0.95, Decision::ACCEPT_H0, Decision::ACCEPT_H1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("true difference " + std::to_string(c.true_elo));
    // One generator serves all runs of a case, so a change in the number of draws in one run
    // shifts every run after it.
    std::mt19937_64 random(c.seed);
    int right = 0, wrong = 0;
    for (int run = 0; run < kRuns; ++run) {
      const Decision decision = runSprt(random, c.true_elo, 0, 10, kAlpha, kBeta, kPairLimit);
      // A run that reaches the pair limit undecided counts as neither, so the two rates may sum to
      // less than 1 and need separate limits.
      if (decision == c.right) ++right;
      if (decision == c.wrong) ++wrong;
    }
    const double wrong_rate = static_cast<double>(wrong) / kRuns;
    const double right_rate = static_cast<double>(right) / kRuns;
    RecordProperty("wrong_at_" + std::to_string(static_cast<int>(c.true_elo)),
                   std::to_string(wrong_rate));
    RecordProperty("right_at_" + std::to_string(static_cast<int>(c.true_elo)),
                   std::to_string(right_rate));
    EXPECT_LE(wrong_rate, c.max_wrong);
    EXPECT_GE(right_rate, c.min_right);
  }
}

}  // namespace
}  // namespace league
