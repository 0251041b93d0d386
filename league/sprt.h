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

// The generalized log-likelihood ratio of H1 (A is elo1 stronger than B)
// against H0 (A is elo0 stronger) on the pairs' frequencies. With x_k = k / 4,
// a pair's score as a score per game in [0, 1], and
//   c_k = cells[k], or 1e-3 where cells[k] is 0,   N = c_0 + ... + c_4,
//   p_k = c_k / N,   s(elo) = 1 / (1 + 10^(-elo / 400)),
// each hypothesis s is given the distribution over the five cells of most
// likelihood among those whose mean is s,
//   q_k(s) = p_k / (1 + lambda_s (x_k - s)),  lambda_s solving sum_k q_k (x_k - s) = 0,
// and
//   LLR = sum_k c_k ln(q_k(s1) / q_k(s0)).
// The empty cells' 1e-3 keeps every q_k above 0, so that two equal bots whose
// pairs all split give a finite LLR, and one that grows with the pairs
// rather than with their lack of spread: three split pairs give -0.46 for
// elo0 = 0, elo1 = 50. 0 when there are no pairs.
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

// The decision on the pairs so far: decide(llr(counts, elo0, elo1), alpha,
// beta), from the first pair on (CONTINUE for none). It needs no least
// number of pairs: the LLR of n pairs is at most about
// n * max(|ln(s1 / s0)|, |ln((1 - s1) / (1 - s0))|) in size, the LLR of n
// pairs all lost or all won, so that a bound of ln 19 (alpha = beta = 0.05) is first
// reached at 20 pairs for elo0 = 0, elo1 = 50, and at 101 for 0 and 10.
// Throws as sprtBounds does.
Decision decide(const Pentanomial& counts, double elo0, double elo1, double alpha, double beta);

}  // namespace league

#endif  // KELVANOR_LEAGUE_SPRT_H_
