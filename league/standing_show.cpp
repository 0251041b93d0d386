/*
 * Turns a league's roster and game records into a table sorted by rating, and that table into
 * terminal text or JSON. standingTable does the work: it gathers the bots, hands their names and
 * the games to leagueRatings, joins in the counts from countOutcomes and sorts. The two writers
 * only format the finished rows, so both show the same order.
 */
#include "league/standing_show.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "arena/common/terminal_text.h"

namespace league {

StandingTable standingTable(const nlohmann::json& settings, const std::vector<BotVersion>& versions,
                            const std::vector<GameRecord>& games) {
  std::vector<std::string> names;
  std::map<std::string, StandingRow> rows;
  // Finds or makes a bot's row and notes its name at first sight, so `names` holds each bot once,
  // in order of appearance. A new row starts as retired, which stays true for a bot that only
  // games name; the roster loop overwrites it for the others.
  auto name = [&](const std::string& bot) -> StandingRow& {
    if (rows.count(bot) == 0) {
      names.push_back(bot);
      rows[bot].bot = bot;
      rows[bot].retired = true;
    }
    return rows[bot];
  };
  for (const BotVersion& version : versions) {
    StandingRow& row = name(version.name);
    ++row.versions;
    row.retired = version.retired != 0;  // the last version decides
  }
  for (const GameRecord& game : games) {
    for (const PlayerOutcome& player : game.players) name(player.bot);
  }
  nlohmann::json league = {{"bots", nlohmann::json::array()}};
  // The const operator[] needs the key to exist, hence the contains checks before the reads.
  if (settings.contains("league") && settings["league"].is_object() &&
      settings["league"].contains("seed")) {
    league["seed"] = settings["league"]["seed"];
  }
  for (const std::string& bot : names) league["bots"].push_back({{"name", bot}});
  StandingTable table;
  table.games = static_cast<int>(games.size());
  const RatingTable rated = leagueRatings(games, league);
  const std::map<std::string, BotCounts> counts = countOutcomes(games);
  for (std::size_t i = 0; i < names.size(); ++i) {
    StandingRow row = rows[names[i]];
    // The ratings are read by position, so league["bots"] must be filled from `names` in this same
    // order.
    row.rating = rated.ratings[i];
    const auto found = counts.find(names[i]);
    if (found != counts.end()) row.counts = found->second;
    table.rows.push_back(row);
  }
  // A stable sort, so bots of equal rating keep the order of `names`.
  std::stable_sort(table.rows.begin(), table.rows.end(),
                   [](const StandingRow& a, const StandingRow& b) {
                     return a.rating.elo > b.rating.elo;
                   });
  return table;
}

std::string standingText(const StandingTable& table) {
  std::string text = std::to_string(table.games) + " games, " +
                     std::to_string(table.rows.size()) + " bots\n";
  char line[256];
  std::snprintf(line, sizeof line, "%-4s %-20s %6s %16s %6s %6s %7s %9s %6s\n", "rank", "bot",
                "elo", "95 % interval", "games", "wins", "crashes", "time-outs", "limits");
  text += line;
  int rank = 0;
  for (const StandingRow& row : table.rows) {
    char interval[64];
    // Positive values get their sign too: -5 and 25 give "[-5, +25]", padded to 16 characters in
    // the row.
    std::snprintf(interval, sizeof interval, "[%+.0f, %+.0f]", row.rating.low, row.rating.high);
    std::snprintf(line, sizeof line, "%-4d %-20s %+6.0f %16s %6d %6d %7d %9d %6d", ++rank,
                  arena::printable(row.bot).c_str(), row.rating.elo, interval,
                  row.counts.played, row.counts.wins, row.counts.crashes, row.counts.timeouts,
                  row.counts.limits);
    text += line;
    // The line end is added outside the buffer, so a row that snprintf cuts at 255 characters
    // still ends its line.
    text += row.retired ? " retired\n" : "\n";
  }
  return text;
}

// The names go in raw here, without arena::printable, and a bot's rank is just its place in the
// array.
nlohmann::json standingJson(const StandingTable& table) {
  nlohmann::json bots = nlohmann::json::array();
  for (const StandingRow& row : table.rows) {
    bots.push_back({{"bot", row.bot},
                    {"elo", row.rating.elo},
                    {"low", row.rating.low},
                    {"high", row.rating.high},
                    {"games", row.counts.played},
                    {"wins", row.counts.wins},
                    {"crashes", row.counts.crashes},
                    {"timeouts", row.counts.timeouts},
                    {"limits", row.counts.limits},
                    {"versions", row.versions},
                    {"retired", row.retired}});
  }
  return {{"games", table.games}, {"bots", bots}};
}

}  // namespace league
