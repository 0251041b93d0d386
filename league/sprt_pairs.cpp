/*
 * Keeps B's result of each game under the game's index, and turns two results that share index / 2
 * into one counted pair. rebuild() walks the whole map and adds onto the present counts, so it
 * belongs before the first add().
 */
#include "league/sprt_pairs.h"

namespace league {

SprtPairs::SprtPairs(const LeagueSettings& league)
    : b_(league.bots[1].name),
      elo0_(league.elo0),
      elo1_(league.elo1),
      alpha_(league.alpha),
      beta_(league.beta),
      bounds_(sprtBounds(league.alpha, league.beta)) {}

void SprtPairs::score(const GameRecord& record) {
  for (const PlayerOutcome& player : record.players) {
    if (player.bot == b_) {
      // Every rank but 1 counts as a loss, so no DRAW arises here.
      b_scores_[record.index] = player.rank == 1 ? GameScore::WIN : GameScore::LOSS;
    }
  }
}

void SprtPairs::rebuild(const std::vector<GameRecord>& games) {
  for (const GameRecord& game : games) score(game);
  for (const auto& [index, score] : b_scores_) {
    if (index % 2 == 0 && b_scores_.count(index + 1)) {
      pairs_.addPair(score, b_scores_.at(index + 1));
    }
  }
  decision_ = decide(pairs_, elo0_, elo1_, alpha_, beta_);
}

bool SprtPairs::add(const GameRecord& record) {
  score(record);
  // The even game of the pair: 6 for games 6 and 7, whichever ends first.
  const int first = record.index - record.index % 2;
  if (!b_scores_.count(first) || !b_scores_.count(first + 1)) return false;
  pairs_.addPair(b_scores_.at(first), b_scores_.at(first + 1));
  decision_ = decide(pairs_, elo0_, elo1_, alpha_, beta_);
  return true;
}

double SprtPairs::llr() const { return league::llr(pairs_, elo0_, elo1_); }

}  // namespace league
