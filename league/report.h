// What a league's games say of its bots: ratings with their intervals, the
// games each bot crashed, timed out or was dropped in, and the win rate of
// every pair, as text for the terminal. Pure; no I/O.
#ifndef KELVANOR_LEAGUE_REPORT_H_
#define KELVANOR_LEAGUE_REPORT_H_

#include <map>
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

// What one bot did over the games: how many it played and won, and in how
// many it crashed, timed out at least once, was dropped or was stopped by
// a limit of the arena (memory, processes, CPU, output), each apart.
struct BotCounts {
  int played = 0;
  int wins = 0;
  int crashes = 0;
  int timeouts = 0;
  int dropped = 0;
  int limits = 0;
};

// The counts of every bot named in `games`, by name.
std::map<std::string, BotCounts> countOutcomes(const std::vector<GameRecord>& games);

// What went wrong for a player in its game, as the report lists it: "2
// time-outs, crashed (disconnected; exit 1), stopped: memory limit (1 GiB)";
// empty when nothing did.
std::string faultsOf(const PlayerOutcome& player);

// Whether `bot` played `game` and lost it (placed below first) or crashed,
// was dropped or was stopped by a limit in it.
bool lostBy(const GameRecord& game, const std::string& bot);

// league report --lost-by BOT: the games `bot` lost or crashed in, by
// number, one line each with its players' ranks, what went wrong for the
// bot and its replay's page, pages[i] for games[i] (empty for none; `pages`
// holds one a game or none at all). Safe for a terminal, as reportText is.
std::string lostGamesText(const std::vector<GameRecord>& games,
                          const std::vector<std::string>& pages, const std::string& bot);

// How fast one bot replied to its states over the games where the arena
// measured it, in ms: the median of its games' medians, the 99th percentile
// of its games' slowest replies, and the slowest. A bot whose replies grow
// with the load shows here before it times out.
struct BotReplies {
  int games = 0;
  double median_ms = 0;
  double slow_ms = 0;
  double slowest_ms = 0;
};

// The reply times of every bot that has any, by name.
std::map<std::string, BotReplies> replyTimes(const std::vector<GameRecord>& games);
// Their table, bots in the order of `bots`, beside the turn time-out;
// empty when no game has reply times.
std::string replyTimesText(const std::vector<GameRecord>& games,
                           const std::vector<std::string>& bots);

// `options` with the resamples of the intervals seeded from the league's
// seed (league.json's "seed"; `options.seed` where it has none), so that one
// league draws the same resamples wherever it is rated.
RatingOptions seededBy(const nlohmann::json& league, RatingOptions options = {});

// The ratings of a league's games as the terminal, `league report`, the page
// and league.json all give them: the bots of `league` in its order, the
// games in the order of their numbers (the bootstrap draws games by their
// place, and games come in the order they ended, or shard after shard),
// rated with seededBy(league, options).
RatingTable leagueRatings(const std::vector<GameRecord>& games, const nlohmann::json& league,
                          const RatingOptions& options = {});

// leagueRatings as league.json keeps them: the games rated, the resamples
// and their seed, and each bot's elo with its interval.
nlohmann::json ratingsJson(const std::vector<GameRecord>& games, const nlohmann::json& league,
                           const RatingOptions& options = {});

// The table: bots by rating, best first, with the 95 % interval, games,
// wins, crashes, time-outs and drops (the ratings of leagueRatings); then
// the pairs' win rates and the bots' reply times. The same games give the
// same table in any order. A name's control characters are
// written out (arena::printable), so the text is safe for a terminal.
std::string reportText(const std::vector<GameRecord>& games, const nlohmann::json& league,
                       const RatingOptions& options = {});

}  // namespace league

#endif  // KELVANOR_LEAGUE_REPORT_H_
