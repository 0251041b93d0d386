// The pairs of an A/B test (league ab) as its games end: the games 2k and
// 2k + 1 share a seed, and once both are kept their pair is counted for B,
// the league's second bot, and the SPRT decides on the pairs so far. Once it
// has decided, no pair is counted: the decision is the first crossing of a
// bound, whatever games end after it. The counts are rebuilt from the games
// a results directory holds, in the order they were kept, so that a resumed
// test goes on where it stopped and its report shows the same path of the
// LLR. Pure; no I/O.
#ifndef KELVANOR_LEAGUE_SPRT_PAIRS_H_
#define KELVANOR_LEAGUE_SPRT_PAIRS_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "league/game_store.h"
#include "league/league_settings.h"
#include "league/sprt.h"

namespace league {

class SprtPairs {
 public:
  // REQUIRES: `league` is an A/B test: two bots, its error rates in range.
  explicit SprtPairs(const LeagueSettings& league);

  // Counts the pairs of `games`, the games kept before, in their order.
  void rebuild(const std::vector<GameRecord>& games);
  // Counts one more game; true when it completes a pair that is counted
  // (none is once the test has decided).
  bool add(const GameRecord& record);

  const Pentanomial& pairs() const { return pairs_; }
  Decision decision() const { return decision_; }
  double llr() const;
  const SprtBounds& bounds() const { return bounds_; }
  // The LLR after each pair counted, the first pair's first.
  const std::vector<double>& path() const { return path_; }

 private:
  void score(const GameRecord& record);

  std::string b_;
  double elo0_, elo1_, alpha_, beta_;
  SprtBounds bounds_;
  std::map<int, GameScore> b_scores_;  // by game
  std::set<int> counted_;  // the pairs counted, by their first game
  Pentanomial pairs_;
  std::vector<double> path_;
  Decision decision_ = Decision::CONTINUE;
};

}  // namespace league

#endif  // KELVANOR_LEAGUE_SPRT_PAIRS_H_
