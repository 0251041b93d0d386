#include "league/pace_watch.h"

#include <algorithm>
#include <cmath>

namespace league {

double PaceWatch::most(int up_to, int* at) const {
  double most = -1;
  for (auto it = rates_.begin(); it != rates_.end() && it->first <= up_to; ++it) {
    const double mean = it->second.sum / it->second.samples;
    if (mean > most) {
      most = mean;
      if (at != nullptr) *at = it->first;
    }
  }
  return most;
}

PaceWatch::Gain PaceWatch::gainOf(double ticks_a_second, int at_start, int* fewer_at) {
  if (ticks_a_second <= 0 || at_start <= 0) return Gain::UNKNOWN;
  // Against the most that games begun with a tenth fewer at once or less
  // played, on the mean of the samples of each number begun at (the most
  // of single samples would be their noise): a step the league takes shows
  // in the games an hour.
  int most_at = 0;
  const double most_played =
      most(static_cast<int>(std::floor(at_start * (1 - kRateStep))), &most_at);
  Gain gain = Gain::UNKNOWN;
  if (most_played > 0) {
    if (ticks_a_second >= most_played * (1 + kRateGain)) {
      gain = Gain::PAYS;
    } else if (ticks_a_second < most_played * (1 - kRateLoss)) {
      gain = Gain::LOSES;
      *fewer_at = most_at;
    } else {
      gain = Gain::FLAT;
    }
  }
  Rate& kept = rates_[at_start];
  kept.sum += ticks_a_second;
  ++kept.samples;
  return gain;
}

PaceWatch::Sample PaceWatch::sample() {
  Sample sample;
  if (paces_.empty()) return sample;
  // The ticks a second that as many games as were under way when each
  // began play at its pace, and the games under way then: the medians of
  // the games whose start is known.
  std::vector<double> rates;
  std::vector<int> begun_at;
  for (const Pace& pace : paces_) {
    if (pace.at_start <= 0) continue;
    rates.push_back(1000.0 * pace.at_start / pace.ms);
    begun_at.push_back(pace.at_start);
  }
  if (!rates.empty()) {
    std::nth_element(rates.begin(), rates.begin() + rates.size() / 2, rates.end());
    std::nth_element(begun_at.begin(), begun_at.begin() + begun_at.size() / 2, begun_at.end());
    sample.gain = gainOf(rates[rates.size() / 2], begun_at[begun_at.size() / 2], &sample.fewer_at);
  }
  const auto middle = paces_.begin() + paces_.size() / 2;
  std::nth_element(paces_.begin(), middle, paces_.end(),
                   [](const Pace& a, const Pace& b) { return a.ms < b.ms; });
  const Pace pace = *middle;
  paces_.clear();
  if (quickest_ms_ < 0 || pace.ms < quickest_ms_) quickest_ms_ = pace.ms;
  sample.at_start = pace.at_start;
  sample.ratio = pace.ms / quickest_ms_;
  return sample;
}

}  // namespace league
