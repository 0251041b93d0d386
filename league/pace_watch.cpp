#include "league/pace_watch.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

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

double PaceWatch::quickestMs() const {
  const auto it = quickest_ms_.find(reference_);
  return it == quickest_ms_.end() ? -1 : it->second;
}

PaceWatch::Sample PaceWatch::sample() {
  Sample sample;
  if (paces_.empty()) return sample;
  // The quickest of each set of bots: the least median of their games in
  // a sample.
  std::map<std::string, std::vector<double>> by_bots;
  for (const Pace& pace : paces_) by_bots[pace.bots].push_back(pace.ms);
  for (auto& [bots, paces] : by_bots) {
    const auto middle = paces.begin() + static_cast<long>(paces.size() / 2);
    std::nth_element(paces.begin(), middle, paces.end());
    const auto it = quickest_ms_.find(bots);
    if (it == quickest_ms_.end() || *middle < it->second) quickest_ms_[bots] = *middle;
  }
  // Each game against the quickest of its bots; the ticks a second told
  // as games of the first bots seen at that pace would play them.
  struct Paced {
    double ratio;
    int at_start;
  };
  std::vector<Paced> paced;
  for (const Pace& pace : paces_) paced.push_back({pace.ms / quickest_ms_[pace.bots], pace.at_start});
  const double reference_ms = quickestMs() > 0 ? quickestMs() : quickest_ms_[paces_.front().bots];
  paces_.clear();
  // The ticks a second that as many games as were under way when each
  // began play at its pace, and the games under way then: the medians of
  // the games whose start is known.
  std::vector<double> rates;
  std::vector<int> begun_at;
  for (const Paced& game : paced) {
    if (game.at_start <= 0) continue;
    rates.push_back(1000.0 * game.at_start / (game.ratio * reference_ms));
    begun_at.push_back(game.at_start);
  }
  if (!rates.empty()) {
    std::nth_element(rates.begin(), rates.begin() + rates.size() / 2, rates.end());
    std::nth_element(begun_at.begin(), begun_at.begin() + begun_at.size() / 2, begun_at.end());
    sample.gain = gainOf(rates[rates.size() / 2], begun_at[begun_at.size() / 2], &sample.fewer_at);
  }
  const auto middle = paced.begin() + static_cast<long>(paced.size() / 2);
  std::nth_element(paced.begin(), middle, paced.end(),
                   [](const Paced& a, const Paced& b) { return a.ratio < b.ratio; });
  sample.at_start = middle->at_start;
  sample.ratio = middle->ratio;
  return sample;
}

}  // namespace league
