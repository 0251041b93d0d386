// What a league's games say of its bots: ratings with their intervals, the
// games each bot crashed, timed out or was dropped in, and the win rate of
// every pair, as text for the terminal. Pure; no I/O.
#ifndef KELVANOR_LEAGUE_REPORT_H_
#define KELVANOR_LEAGUE_REPORT_H_

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "league/game_store.h"
#include "league/ratings.h"

namespace league {

// The bots of `league` (its league.json) by name, in their order there.
std::vector<std::string> botNames(const nlohmann::json& league);

// The games as orders of bots, first place first, for the ratings; a game
// with a bot of another name is left out.
std::vector<GameResult> resultsOf(const std::vector<GameRecord>& games,
                                  const std::vector<std::string>& bots);

// The table: bots by rating, best first, with the 95 % interval, games,
// wins, crashes, time-outs and drops; then the pairs' win rates. The same
// games give the same table in any order.
std::string reportText(const std::vector<GameRecord>& games, const nlohmann::json& league,
                       const RatingOptions& options = {});

}  // namespace league

#endif  // KELVANOR_LEAGUE_REPORT_H_
