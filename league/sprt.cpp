/*
 * Decides between two Elo hypotheses from results counted in pairs of games. Each pair falls into
 * one of five cells by its half points, llr turns the cells into a log-likelihood ratio through
 * their mean and variance, and decide compares that with the bounds set by the error rates.
 * Nothing is kept between calls, so a decision can be recomputed from the counts at any time.
 */
#include "league/sprt.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace league {
namespace {

// Stands in for a cell with no pairs, so that a record with all its pairs in one cell still has a
// variance above zero to divide by.
const double kEmptyCell = 1e-3;

// The logistic Elo curve: 0 gives 0.5, and 400 gives 10/11, about 0.91.
double expectedScore(double elo) { return 1.0 / (1.0 + std::pow(10.0, -elo / 400.0)); }

}  // namespace

void Pentanomial::addPair(GameScore first, GameScore second) {
  const int half_points = static_cast<int>(first) + static_cast<int>(second);
  if (half_points < 0 || half_points > 4) throw std::invalid_argument("not a game score");
  ++cells[static_cast<std::size_t>(half_points)];
}

std::int64_t Pentanomial::pairs() const {
  std::int64_t total = 0;
  for (std::int64_t count : cells) total += count;
  return total;
}

// Positive when the mean score lies above the midpoint of the two expected scores, given elo1 >
// elo0. With 25, 50 and 25 pairs in the middle cells the mean is 0.5 and the variance about 0.031;
// for expected scores of 0.50 and 0.51 the result is about -0.16.
double llr(const Pentanomial& counts, double elo0, double elo1) {
  if (counts.pairs() == 0) return 0;
  double cells[5];
  double total = 0;
  for (std::size_t k = 0; k < 5; ++k) {
    cells[k] = counts.cells[k] == 0 ? kEmptyCell : static_cast<double>(counts.cells[k]);
    total += cells[k];
  }
  // Summed as offsets from 0.5, so that cells mirrored about a split cancel
  // exactly and a mirrored record has a mean of exactly 0.5.
  double offset = 0;
  for (std::size_t k = 0; k < 5; ++k) offset += cells[k] / total * (0.25 * k - 0.5);
  const double mean = 0.5 + offset;
  double variance = 0;
  for (std::size_t k = 0; k < 5; ++k) {
    const double deviation = 0.25 * k - mean;
    variance += cells[k] / total * deviation * deviation;
  }
  if (!(variance > 0)) return 0;
  const double s0 = expectedScore(elo0);
  const double s1 = expectedScore(elo1);
  return total * (s1 - s0) * (2 * mean - s0 - s1) / (2 * variance);
}

SprtBounds sprtBounds(double alpha, double beta) {
  // A sum below 1 puts the lower bound under zero and the upper above it; 0.05 for both gives
  // about -2.94 and 2.94. Written as a negation, the test refuses NaN too.
  if (!(alpha > 0 && beta > 0 && alpha + beta < 1)) {
    throw std::invalid_argument("SPRT error rates must be positive and sum to less than 1");
  }
  return SprtBounds{std::log(beta / (1 - alpha)), std::log((1 - beta) / alpha)};
}

Decision decide(double llr, double alpha, double beta) {
  const SprtBounds bounds = sprtBounds(alpha, beta);
  if (llr >= bounds.upper) return Decision::ACCEPT_H1;
  if (llr <= bounds.lower) return Decision::ACCEPT_H0;
  return Decision::CONTINUE;
}

Decision decide(const Pentanomial& counts, double elo0, double elo1, double alpha, double beta) {
  sprtBounds(alpha, beta);  // rejects bad error rates before the first decision, too
  // Too few pairs never decide, however large their ratio.
  if (counts.pairs() < kSprtMinPairs) return Decision::CONTINUE;
  return decide(llr(counts, elo0, elo1), alpha, beta);
}

}  // namespace league
