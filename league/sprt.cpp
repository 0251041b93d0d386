#include "league/sprt.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace league {
namespace {

const double kEmptyCell = 1e-3;
const std::size_t kCells = 5;

// The logistic Elo curve: 0 gives 0.5, and 400 gives 10/11, about 0.91.
double expectedScore(double elo) { return 1.0 / (1.0 + std::pow(10.0, -elo / 400.0)); }

// The lambda of the distribution of most likelihood for `shares` (each
// above 0, summing to 1) over the scores x_k = k / 4 whose mean is `mean`,
// 0 < mean < 1: q_k = shares[k] / (1 + lambda (x_k - mean)). It is the root
// of g(lambda) = sum_k q_k (x_k - mean), which falls over the open interval
// (-1 / (1 - mean), 1 / mean) where every q_k is positive, from +infinity to
// -infinity; Newton's steps within a bracket that bisection narrows.
double nearestWithMean(const double (&shares)[kCells], double mean) {
  double low = -1 / (1 - mean), high = 1 / mean;
  double lambda = 0;
  for (int step = 0; step < 200; ++step) {
    double g = 0, slope = 0;
    for (std::size_t k = 0; k < kCells; ++k) {
      const double d = 0.25 * static_cast<double>(k) - mean;
      const double q = shares[k] / (1 + lambda * d);
      g += q * d;
      slope -= q * d * d / (1 + lambda * d);
    }
    if (g > 0) {
      low = lambda;
    } else if (g < 0) {
      high = lambda;
    } else {
      return lambda;
    }
    double next = slope < 0 ? lambda - g / slope : (low + high) / 2;
    if (!(next > low && next < high)) next = low + (high - low) / 2;
    if (next == lambda || next == low || next == high) return lambda;
    lambda = next;
  }
  return lambda;
}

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

double llr(const Pentanomial& counts, double elo0, double elo1) {
  if (counts.pairs() == 0) return 0;
  double cells[kCells];
  double total = 0;
  for (std::size_t k = 0; k < kCells; ++k) {
    cells[k] = counts.cells[k] == 0 ? kEmptyCell : static_cast<double>(counts.cells[k]);
    total += cells[k];
  }
  double shares[kCells];
  for (std::size_t k = 0; k < kCells; ++k) shares[k] = cells[k] / total;
  const double s0 = expectedScore(elo0);
  const double s1 = expectedScore(elo1);
  const double lambda0 = nearestWithMean(shares, s0);
  const double lambda1 = nearestWithMean(shares, s1);
  double ratio = 0;
  for (std::size_t k = 0; k < kCells; ++k) {
    const double x = 0.25 * static_cast<double>(k);
    ratio += cells[k] * (std::log1p(lambda0 * (x - s0)) - std::log1p(lambda1 * (x - s1)));
  }
  return ratio;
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
  if (counts.pairs() == 0) return Decision::CONTINUE;
  return decide(llr(counts, elo0, elo1), alpha, beta);
}

}  // namespace league
