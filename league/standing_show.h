// What league show prints of a standing league: each bot's rating with its
// 95 % interval (the batch league's ratings, league/report.h), games, wins,
// crashes, time-outs, limits and whether it is retired, as text and as
// JSON. Pure; no I/O.
#ifndef KELVANOR_LEAGUE_STANDING_SHOW_H_
#define KELVANOR_LEAGUE_STANDING_SHOW_H_

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "league/bot_roster.h"
#include "league/game_store.h"
#include "league/ratings.h"
#include "league/report.h"

namespace league {

struct StandingRow {
  std::string bot;
  Rating rating;
  BotCounts counts;
  int versions = 0;      // versions added under the name; 0 for a bot only imported games name
  bool retired = false;  // it gets no more games
};

struct StandingTable {
  int games = 0;
  std::vector<StandingRow> rows;  // best rating first
};

// The table of the games, every bot the roster or a game names in it,
// rated as the batch league rates (its resamples seeded by the league's
// seed, from `settings` as league new kept them).
StandingTable standingTable(const nlohmann::json& settings, const std::vector<BotVersion>& versions,
                            const std::vector<GameRecord>& games);

// Its text for a terminal, names made safe for one.
std::string standingText(const StandingTable& table);
nlohmann::json standingJson(const StandingTable& table);

}  // namespace league

#endif  // KELVANOR_LEAGUE_STANDING_SHOW_H_
