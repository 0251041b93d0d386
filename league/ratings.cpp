#include "league/ratings.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

namespace league {
namespace {

// Natural-log strength per Elo point.
const double kLogPerElo = std::log(10.0) / 400.0;

// Every game cut into its places: the k-th place is chosen from the bots
// still unplaced, so a game of m bots is m - 1 choices. Choices from the
// same set of bots share one entry, which makes a step of the fit cost the
// number of distinct sets rather than the number of games.
struct Choices {
  int bot_count = 0;
  std::vector<std::size_t> set_begin;  // set s is members[set_begin[s] .. set_begin[s + 1])
  std::vector<int> members;
  std::vector<std::size_t> game_begin;  // game g's choices are [game_begin[g], game_begin[g + 1])
  std::vector<int> choice_set;
  std::vector<int> choice_winner;
};

// What the fit needs from a weighting of the games.
struct Counts {
  std::vector<double> set_weight;  // times a choice was made from the set
  std::vector<double> wins;        // choices each bot won, the virtual win included
};

struct Fit {
  std::vector<double> log_strength;  // natural log of gamma, the virtual opponent at 0
  bool converged = false;
};

void checkGames(int bot_count, const std::vector<GameResult>& games) {
  if (bot_count < 0) throw std::invalid_argument("negative bot count");
  const auto reject = [](std::size_t game, const std::string& what) {
    throw std::invalid_argument("game " + std::to_string(game) + ": " + what);
  };
  std::vector<std::size_t> seen_in(static_cast<std::size_t>(bot_count), 0);
  for (std::size_t g = 0; g < games.size(); ++g) {
    const std::vector<int>& order = games[g].order;
    if (order.size() < 2) reject(g, "fewer than two bots");
    for (int bot : order) {
      if (bot < 0 || bot >= bot_count) reject(g, "no bot " + std::to_string(bot));
      std::size_t& mark = seen_in[static_cast<std::size_t>(bot)];
      if (mark == g + 1) reject(g, "bot " + std::to_string(bot) + " twice");
      mark = g + 1;
    }
  }
}

Choices cutIntoChoices(int bot_count, const std::vector<GameResult>& games) {
  Choices choices;
  choices.bot_count = bot_count;
  choices.set_begin.push_back(0);
  choices.game_begin.push_back(0);
  std::map<std::vector<int>, int> set_ids;
  std::vector<int> set;
  for (const GameResult& game : games) {
    for (std::size_t place = 0; place + 1 < game.order.size(); ++place) {
      set.assign(game.order.begin() + static_cast<std::ptrdiff_t>(place), game.order.end());
      std::sort(set.begin(), set.end());
      const auto found = set_ids.emplace(set, static_cast<int>(set_ids.size()));
      if (found.second) {
        choices.members.insert(choices.members.end(), set.begin(), set.end());
        choices.set_begin.push_back(choices.members.size());
      }
      choices.choice_set.push_back(found.first->second);
      choices.choice_winner.push_back(game.order[place]);
    }
    choices.game_begin.push_back(choices.choice_set.size());
  }
  return choices;
}

// The counts when game g is played multiplicity[g] times.
Counts countChoices(const Choices& choices, const std::vector<int>& multiplicity) {
  Counts counts;
  counts.set_weight.assign(choices.set_begin.size() - 1, 0.0);
  counts.wins.assign(static_cast<std::size_t>(choices.bot_count), 1.0);
  for (std::size_t g = 0; g + 1 < choices.game_begin.size(); ++g) {
    const int times = multiplicity[g];
    if (times == 0) continue;
    for (std::size_t c = choices.game_begin[g]; c < choices.game_begin[g + 1]; ++c) {
      counts.set_weight[static_cast<std::size_t>(choices.choice_set[c])] += times;
      counts.wins[static_cast<std::size_t>(choices.choice_winner[c])] += times;
    }
  }
  return counts;
}

// The shift u of every log strength that maximizes the virtual games'
// likelihood, the real games' being the same for every u: the root of
//   sum_i (1 - e^(u + t_i)) / (1 + e^(u + t_i)) = -sum_i tanh((u + t_i) / 2),
// which lies between -max t_i and -min t_i.
double bestShift(const std::vector<double>& log_strength) {
  if (log_strength.empty()) return 0;
  const auto extremes = std::minmax_element(log_strength.begin(), log_strength.end());
  double low = -*extremes.second;
  double high = -*extremes.first;
  double shift = std::min(std::max(0.0, low), high);
  for (int step = 0; step < 100 && low < high; ++step) {
    double sum = 0;
    double slope = 0;
    for (double t : log_strength) {
      const double th = std::tanh(0.5 * (shift + t));
      sum += th;
      slope += 0.5 * (1 - th * th);
    }
    if (sum == 0) break;
    if (sum > 0) {
      high = shift;
    } else {
      low = shift;
    }
    double next = slope > 0 ? shift - sum / slope : low;
    if (!(next > low && next < high)) next = 0.5 * (low + high);
    if (std::fabs(next - shift) <= 1e-15 * (1 + std::fabs(shift))) break;
    shift = next;
  }
  return shift;
}

Fit fitCounts(const Choices& choices, const Counts& counts, std::vector<double> start,
              const RatingOptions& options) {
  const std::size_t bots = counts.wins.size();
  const double tolerance = options.tolerance * kLogPerElo;
  Fit fit;
  fit.log_strength = std::move(start);
  std::vector<double> strength(bots);
  std::vector<double> denominator(bots);
  for (int iteration = 0; iteration < options.max_iterations; ++iteration) {
    for (std::size_t i = 0; i < bots; ++i) {
      strength[i] = std::exp(fit.log_strength[i]);
      // The virtual win and loss: two choices from {i, virtual opponent}.
      denominator[i] = 2.0 / (strength[i] + 1.0);
    }
    for (std::size_t s = 0; s < counts.set_weight.size(); ++s) {
      const double weight = counts.set_weight[s];
      if (weight == 0) continue;
      double total = 0;
      for (std::size_t m = choices.set_begin[s]; m < choices.set_begin[s + 1]; ++m) {
        total += strength[static_cast<std::size_t>(choices.members[m])];
      }
      const double share = weight / total;
      for (std::size_t m = choices.set_begin[s]; m < choices.set_begin[s + 1]; ++m) {
        denominator[static_cast<std::size_t>(choices.members[m])] += share;
      }
    }
    std::vector<double> next(bots);
    for (std::size_t i = 0; i < bots; ++i) {
      next[i] = std::log(counts.wins[i] / denominator[i]);
    }
    const double shift = bestShift(next);
    double change = 0;
    for (std::size_t i = 0; i < bots; ++i) {
      next[i] += shift;
      change = std::max(change, std::fabs(next[i] - fit.log_strength[i]));
    }
    fit.log_strength.swap(next);
    if (change < tolerance) {
      fit.converged = true;
      break;
    }
  }
  return fit;
}

std::vector<double> centredElo(const std::vector<double>& log_strength) {
  std::vector<double> elo(log_strength.size());
  double sum = 0;
  for (std::size_t i = 0; i < elo.size(); ++i) {
    elo[i] = log_strength[i] / kLogPerElo;
    sum += elo[i];
  }
  if (!elo.empty()) {
    const double mean = sum / static_cast<double>(elo.size());
    for (double& value : elo) value -= mean;
  }
  return elo;
}

// A uniform index below `size` (> 0) from the generator's integers alone, so
// that a seed resamples the same games with every standard library.
std::size_t uniformIndex(std::mt19937_64& random, std::size_t size) {
  const std::uint64_t range = size;
  const std::uint64_t limit = std::mt19937_64::max() - std::mt19937_64::max() % range;
  std::uint64_t draw = random();
  while (draw >= limit) draw = random();
  return static_cast<std::size_t>(draw % range);
}

// The p-quantile (0 <= p <= 1) of sorted, non-empty values, interpolated
// between the nearest two.
double quantile(const std::vector<double>& sorted, double p) {
  const double position = p * static_cast<double>(sorted.size() - 1);
  const double below = std::floor(position);
  std::size_t index = 0;
  if (below > 0) index = std::min(static_cast<std::size_t>(below), sorted.size() - 1);
  if (index + 1 >= sorted.size()) return sorted[index];
  return sorted[index] + (position - below) * (sorted[index + 1] - sorted[index]);
}

}  // namespace

std::vector<double> fitElo(int bot_count, const std::vector<GameResult>& games,
                           const RatingOptions& options) {
  checkGames(bot_count, games);
  const Choices choices = cutIntoChoices(bot_count, games);
  const Counts counts = countChoices(choices, std::vector<int>(games.size(), 1));
  const Fit fit = fitCounts(choices, counts, std::vector<double>(counts.wins.size(), 0.0), options);
  return centredElo(fit.log_strength);
}

std::vector<std::vector<PairRecord>> pairRecords(int bot_count,
                                                 const std::vector<GameResult>& games) {
  checkGames(bot_count, games);
  const std::size_t bots = static_cast<std::size_t>(bot_count);
  std::vector<std::vector<PairRecord>> pairs(bots, std::vector<PairRecord>(bots));
  std::vector<std::vector<std::int64_t>> rank_sum(bots, std::vector<std::int64_t>(bots, 0));
  for (const GameResult& game : games) {
    for (std::size_t p = 0; p < game.order.size(); ++p) {
      const std::size_t first = static_cast<std::size_t>(game.order[p]);
      for (std::size_t q = 0; q < game.order.size(); ++q) {
        if (q == p) continue;
        PairRecord& record = pairs[first][static_cast<std::size_t>(game.order[q])];
        ++record.games;
        if (p < q) ++record.wins;
        rank_sum[first][static_cast<std::size_t>(game.order[q])] +=
            static_cast<std::int64_t>(p) + 1;
      }
    }
  }
  for (std::size_t i = 0; i < bots; ++i) {
    for (std::size_t j = 0; j < bots; ++j) {
      PairRecord& record = pairs[i][j];
      if (record.games == 0) continue;
      const double games_met = static_cast<double>(record.games);
      record.win_rate = static_cast<double>(record.wins) / games_met;
      record.mean_rank = static_cast<double>(rank_sum[i][j]) / games_met;
    }
  }
  return pairs;
}

RatingTable rateBots(int bot_count, const std::vector<GameResult>& games,
                     const RatingOptions& options) {
  checkGames(bot_count, games);
  if (options.bootstrap_samples < 0) throw std::invalid_argument("negative bootstrap samples");
  const std::size_t bots = static_cast<std::size_t>(bot_count);
  const Choices choices = cutIntoChoices(bot_count, games);

  std::vector<int> multiplicity(games.size(), 1);
  const Fit fit = fitCounts(choices, countChoices(choices, multiplicity),
                            std::vector<double>(bots, 0.0), options);
  RatingTable table;
  table.converged = fit.converged;
  const std::vector<double> elo = centredElo(fit.log_strength);
  table.ratings.resize(bots);
  for (std::size_t i = 0; i < bots; ++i) table.ratings[i] = Rating{elo[i], elo[i], elo[i]};
  table.pairs = pairRecords(bot_count, games);

  if (options.bootstrap_samples == 0 || games.empty()) return table;
  const std::size_t samples = static_cast<std::size_t>(options.bootstrap_samples);
  std::vector<std::vector<double>> resampled(bots, std::vector<double>(samples));
  std::mt19937_64 random(options.seed);
  for (std::size_t b = 0; b < samples; ++b) {
    std::fill(multiplicity.begin(), multiplicity.end(), 0);
    for (std::size_t n = 0; n < games.size(); ++n) {
      ++multiplicity[uniformIndex(random, games.size())];
    }
    // The full fit is a close start for every resample.
    const Fit refit =
        fitCounts(choices, countChoices(choices, multiplicity), fit.log_strength, options);
    if (!refit.converged) table.converged = false;
    const std::vector<double> refit_elo = centredElo(refit.log_strength);
    for (std::size_t i = 0; i < bots; ++i) resampled[i][b] = refit_elo[i];
  }
  for (std::size_t i = 0; i < bots; ++i) {
    std::sort(resampled[i].begin(), resampled[i].end());
    table.ratings[i].low = quantile(resampled[i], 0.025);
    table.ratings[i].high = quantile(resampled[i], 0.975);
  }
  return table;
}

}  // namespace league
