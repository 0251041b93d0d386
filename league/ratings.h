// Ratings of a league's bots from the finishing orders of their games: a
// Plackett-Luce model (Bradley-Terry for games of two) fitted by maximum
// likelihood, with bootstrap intervals and the figures of every pair of bots.
// Pure functions over the results; no I/O, single-threaded.
#ifndef KELVANOR_LEAGUE_RATINGS_H_
#define KELVANOR_LEAGUE_RATINGS_H_

#include <cstdint>
#include <vector>

namespace league {

// One finished game: the bots' indices from first place to last. A game has
// two or more distinct bots and no ties.
struct GameResult {
  std::vector<int> order;
};

// A rating on the Elo scale, with its 95 % interval.
struct Rating {
  double elo = 0;
  double low = 0;
  double high = 0;
};

// What two bots did in the games they both played, seen from the first.
struct PairRecord {
  std::int64_t games = 0;  // games both took part in
  std::int64_t wins = 0;   // of those, the games the first placed ahead of the second
  double win_rate = 0;     // wins / games; 0 when they never met
  double mean_rank = 0;    // the first's mean place (1 = first) in those games; 0 when never met
};

struct RatingTable {
  std::vector<Rating> ratings;                 // by bot index
  std::vector<std::vector<PairRecord>> pairs;  // pairs[i][j]: bot i against bot j
  // False when a fit, of all the games or of a resample, stopped at the
  // iteration cap before it reached the tolerance.
  bool converged = true;
};

struct RatingOptions {
  int bootstrap_samples = 1000;  // resamples for the intervals; 0 gives low = high = elo
  std::uint64_t seed = 1;        // seeds the resampling (std::mt19937_64)
  double tolerance = 1e-6;       // in Elo: a fit stops when no rating moves more in a step
  int max_iterations = 10000;    // a fit stops here at the latest
};

// The model: a bot i has a strength gamma_i, and a game's order is drawn
// place by place, each place going to one of the bots still unplaced with
// probability proportional to its strength. Its rating is
//   elo_i = 400 * log10(gamma_i),
// shifted so that the ratings of the league average 0.
//
// The prior: a bot that never wins (or never loses) has no finite maximum
// of the likelihood, so every bot also gets one virtual win and one virtual
// loss against a virtual opponent of rating 0, whose strength stays fixed.
// The fit maximizes the likelihood of the real games times that of the
// virtual ones. That keeps every rating finite (a bot that won all of its n
// games against equals is rated about 400 * log10(n + 1) above them, not
// infinitely), pulls each rating towards the virtual opponent's as much as
// one more win and one more loss against it would, and fixes the scale that the real
// games alone leave free. With hundreds of games for each bot, the pull is a
// small fraction of the interval.
//
// The fit is Hunter's MM algorithm (each step raises the posterior), with
// an exact step on the common scale after each, which only the prior
// decides and which MM alone would find slowly.

// The fitted ratings of bots 0 .. bot_count - 1, centred on 0. Throws
// std::invalid_argument when bot_count is negative or a game is not a list
// of two or more distinct bots below bot_count. A bot without games is
// rated as the prior alone puts it: at the virtual opponent's rating, before
// the centring.
std::vector<double> fitElo(int bot_count, const std::vector<GameResult>& games,
                           const RatingOptions& options = {});

// pairs[i][j] for every ordered pair of bots, as counted from the games.
// Throws as fitElo does.
std::vector<std::vector<PairRecord>> pairRecords(int bot_count,
                                                 const std::vector<GameResult>& games);

// The ratings with 95 % intervals, and the pairs' figures. The interval is
// the 2.5th to the 97.5th percentile of each bot's rating over
// options.bootstrap_samples resamples of the games (drawn with replacement,
// as many as there are games), each refitted and centred on 0. The same
// games and seed give the same table on every platform. Throws as fitElo
// does, and when options.bootstrap_samples is negative.
RatingTable rateBots(int bot_count, const std::vector<GameResult>& games,
                     const RatingOptions& options = {});

}  // namespace league

#endif  // KELVANOR_LEAGUE_RATINGS_H_
