// The pairs of an A/B test (league ab) as its games end: the games 2k and
// 2k + 1 share a seed, and once both are kept their pair is counted for B,
// the league's second bot, and the SPRT decides on the pairs so far. The
// counts are rebuilt from the games a results directory holds, so that a
// resumed test goes on where it stopped. Pure; no I/O.
#ifndef KELVANOR_LEAGUE_SPRT_PAIRS_H_
#define KELVANOR_LEAGUE_SPRT_PAIRS_H_

#include <map>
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

  // Counts the pairs of `games`, the games kept before.
  void rebuild(const std::vector<GameRecord>& games);
  // Counts one more game; true when it completes a pair.
  bool add(const GameRecord& record);

  const Pentanomial& pairs() const { return pairs_; }
  Decision decision() const { return decision_; }
  double llr() const;
  const SprtBounds& bounds() const { return bounds_; }

 private:
  void score(const GameRecord& record);

  std::string b_;
  double elo0_, elo1_, alpha_, beta_;
  SprtBounds bounds_;
  std::map<int, GameScore> b_scores_;  // by game
  Pentanomial pairs_;
  Decision decision_ = Decision::CONTINUE;
};

}  // namespace league

#endif  // KELVANOR_LEAGUE_SPRT_PAIRS_H_
