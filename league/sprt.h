// The sequential probability ratio test between two bots, A and B, on game
// pairs: each pair plays one seed twice, once in each join order, and the
// pair's score is counted in one of five cells. Pure functions over those
// counts; no I/O.
#ifndef KELVANOR_LEAGUE_SPRT_H_
#define KELVANOR_LEAGUE_SPRT_H_

#include <array>
#include <cstdint>

namespace league {

// A's score in one game, in half points.
enum class GameScore { LOSS = 0, DRAW = 1, WIN = 2 };

// How many pairs A scored 0, 0.5, 1, 1.5 and 2 points in: cells[k] counts
// the pairs of score k / 2.
struct Pentanomial {
  std::array<std::int64_t, 5> cells{};

  // Throws std::invalid_argument for a score that is none of the three.
  void addPair(GameScore first, GameScore second);
  std::int64_t pairs() const;
};

// The log-likelihood ratio of H1 (A is elo1 stronger than B) against H0 (A
// is elo0 stronger), in the normal approximation of the generalized SPRT.
// With x_k = k / 4, a pair's score as a score per game in [0, 1], and
//   c_k = cells[k], or 1e-3 where cells[k] is 0,
//   N = c_0 + ... + c_4,   p_k = c_k / N,
//   mean = sum_k p_k x_k,   variance = sum_k p_k (x_k - mean)^2,
//   s(elo) = 1 / (1 + 10^(-elo / 400)),   s0 = s(elo0),   s1 = s(elo1),
// it is
//   LLR = N * (s1 - s0) * (2 * mean - s0 - s1) / (2 * variance).
// The empty cells' 1e-3 keeps the variance above 0, so that two equal bots
// whose pairs all split still give a finite LLR. 0 when there are no pairs.
double llr(const Pentanomial& counts, double elo0, double elo1);

// Wald's bounds for error rates alpha (accepting H1 when H0 holds) and beta
// (accepting H0 when H1 holds):
//   lower = ln(beta / (1 - alpha)),   upper = ln((1 - beta) / alpha).
struct SprtBounds {
  double lower = 0;
  double upper = 0;
};
// Throws std::invalid_argument unless 0 < alpha, 0 < beta and alpha + beta < 1.
SprtBounds sprtBounds(double alpha, double beta);

enum class Decision { CONTINUE, ACCEPT_H0, ACCEPT_H1 };

// ACCEPT_H1 when llr >= upper, ACCEPT_H0 when llr <= lower, CONTINUE
// otherwise (and for a NaN). Throws as sprtBounds does.
Decision decide(double llr, double alpha, double beta);

// The LLR of a handful of pairs says little: while most cells are empty the
// variance is mostly their 1e-3, and a single pair of two wins gives an LLR
// of 3.8 for elo0 = 0, elo1 = 10, past the upper bound 2.94 of alpha = beta
// = 0.05. Tested after every pair from the first, equal bots were accepted
// as 10 Elo apart in 29 % of simulated runs; from the tenth pair on (or the
// twentieth, or the hundredth), in 7 %. A test therefore decides from
// kSprtMinPairs pairs on, with room to spare.
const std::int64_t kSprtMinPairs = 20;

// The decision on the pairs so far: CONTINUE below kSprtMinPairs pairs,
// else decide(llr(counts, elo0, elo1), alpha, beta). Throws as sprtBounds
// does.
Decision decide(const Pentanomial& counts, double elo0, double elo1, double alpha, double beta);

}  // namespace league

#endif  // KELVANOR_LEAGUE_SPRT_H_
