// The league's report as one HTML page that stands alone: the ratings with
// their intervals and the ratings as the games accumulate as inline SVG, the
// win rate and mean rank of every pair, each bot's crashes, time-outs and
// drops, and every game's line with a link to its replay page. The page has
// no script and fetches nothing, so it opens from disk in any browser; every
// text taken from the results is escaped. Pure functions; the page goes to a
// stream of the caller's.
#ifndef KELVANOR_LEAGUE_HTML_REPORT_H_
#define KELVANOR_LEAGUE_HTML_REPORT_H_

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "league/ab_differences.h"
#include "league/game_store.h"
#include "league/ratings.h"

namespace league {

// `text` with &, <, >, " and ' replaced by their character references, so
// that it reads as text in an element and in a quoted attribute.
std::string escapeHtml(const std::string& text);

// `path` ('/'-separated) as a relative URL: every byte but letters, digits,
// "-._~" and '/' percent-encoded, so that no name of a directory can make
// the link a scheme, a query or a fragment.
std::string encodeLink(const std::string& path);

// The path from a page in `report_dir` to the viewer page of `game`'s
// replay, relative and '/'-separated, for a game loaded from the results
// directory `results_dir`; empty when the game kept no replay. The page is
// looked for where the league puts it, games/game-I/seed-S/ under
// `results_dir`, wherever the league ran from, so that a directory still
// links after it was moved. Reads no file.
std::string replayPageLink(const GameRecord& game, const std::string& results_dir,
                           const std::string& report_dir);

// The ratings after the first n games of `results`.
struct RatingPoint {
  int games = 0;
  std::vector<double> elo;  // by bot index, as fitElo gives them
};

// The ratings fitted to the first k, 2k, ... games and to all of them, with
// k chosen so that there are at most `max_points` points; empty for no game.
// REQUIRES: max_points >= 1. Throws as fitElo does.
std::vector<RatingPoint> ratingHistory(int bot_count, const std::vector<GameResult>& results,
                                       int max_points, const RatingOptions& options = {});

struct HtmlReportOptions {
  RatingOptions ratings;
  int history_points = 50;  // at most this many points of the ratings as games accumulate
  // An A/B test's seeds whose games part, listed after its decision; none
  // when null.
  const AbDifferences* differences = nullptr;
};

// Writes the page for the league described by `league` (its league.json)
// and its games. links[i] is the relative path to games[i]'s replay page
// (as replayPageLink gives it), empty for none; `links` holds one per game
// or none at all. The ratings and their intervals are leagueRatings(games,
// league, options.ratings), as reportText has them; the games are listed, and
// accumulate in the chart, in the order of their numbers.
void writeHtmlReport(std::ostream& out, const std::vector<GameRecord>& games,
                     const std::vector<std::string>& links, const nlohmann::json& league,
                     const HtmlReportOptions& options = {});

}  // namespace league

#endif  // KELVANOR_LEAGUE_HTML_REPORT_H_
