/*
 * Folds finished games into a running SPRT decision. Each record gives B's win or loss, and two
 * neighbouring indices make a pair. A newly completed pair updates the counts, then the LLR path,
 * then the decision, and each of these reads the one before. Rebuilding feeds stored games through
 * the same add() as live ones.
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
      b_scores_[record.index] = player.rank == 1 ? GameScore::WIN : GameScore::LOSS;
    }
  }
}

void SprtPairs::rebuild(const std::vector<GameRecord>& games) {
  for (const GameRecord& game : games) add(game);
}

bool SprtPairs::add(const GameRecord& record) {
  if (decision_ != Decision::CONTINUE) return false;
  score(record);
  // Rounds down to the even index: games 6 and 7 both give 6, so they may end in either order.
  const int first = record.index - record.index % 2;
  if (!b_scores_.count(first) || !b_scores_.count(first + 1)) return false;
  // Each pair once, should a game of it be kept twice.
  if (!counted_.insert(first).second) return false;
  pairs_.addPair(b_scores_.at(first), b_scores_.at(first + 1));
  path_.push_back(llr());
  decision_ = decide(path_.back(), alpha_, beta_);
  return true;
}

double SprtPairs::llr() const { return league::llr(pairs_, elo0_, elo1_); }

}  // namespace league
