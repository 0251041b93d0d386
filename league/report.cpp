/*
 * Turns the kept games and the league's JSON into ratings, counts and text for a terminal. The
 * list of bot names ties the steps together: records name their players, resultsOf replaces the
 * names by places in that list, and the rating table comes back indexed by the same places.
 * Ratings go through leagueRatings, which fixes the seed and the order of the games first. The
 * counts and reply times work on the records directly, by name, and so also take in games that the
 * ratings leave out.
 */
#include "league/report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <map>
#include <sstream>

#include "arena/common/terminal_text.h"
#include "arena/server/options.h"

namespace league {

namespace {

std::string fixed(double value, int digits) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(digits) << value;
  return text.str();
}

}  // namespace

// Entries without a string name are skipped, so a bot's index is its place in the returned list,
// which can differ from its place in the JSON array. Whoever uses an index from resultsOf or a
// RatingTable must look it up in this same list.
std::vector<std::string> botNames(const nlohmann::json& league) {
  std::vector<std::string> names;
  if (!league.contains("bots") || !league["bots"].is_array()) return names;
  for (const auto& bot : league["bots"]) {
    if (bot.is_object() && bot.contains("name") && bot["name"].is_string()) {
      names.push_back(bot["name"].get<std::string>());
    }
  }
  return names;
}

// A game with fewer than two players, or with one player whose name is not in `bots`, is left out
// whole, so the results can be fewer than the games and their positions need not match.
std::vector<GameResult> resultsOf(const std::vector<GameRecord>& games,
                                  const std::vector<std::string>& bots) {
  std::map<std::string, int> index;
  for (std::size_t i = 0; i < bots.size(); ++i) index[bots[i]] = static_cast<int>(i);
  std::vector<GameResult> results;
  for (const GameRecord& game : games) {
    std::vector<const PlayerOutcome*> ranked;
    bool known = game.players.size() >= 2;
    for (const PlayerOutcome& player : game.players) {
      known = known && index.count(player.bot) > 0;
      ranked.push_back(&player);
    }
    if (!known) continue;
    // With bots {A, B, C}, a record of A second, B first and C third gives the order {1, 0, 2}.
    // Players of equal rank stay in the order of the record, as a GameResult has no way to express
    // a tie.
    std::stable_sort(
        ranked.begin(), ranked.end(),
        [](const PlayerOutcome* a, const PlayerOutcome* b) { return a->rank < b->rank; });
    GameResult result;
    for (const PlayerOutcome* player : ranked) result.order.push_back(index[player->bot]);
    results.push_back(result);
  }
  return results;
}

// Faults are counted as games, not as events: a player with five time-outs in a game adds one. The
// columns overlap, since one game can add to several of them for the same bot.
std::map<std::string, BotCounts> countOutcomes(const std::vector<GameRecord>& games) {
  std::map<std::string, BotCounts> counts;
  for (const GameRecord& game : games) {
    for (const PlayerOutcome& player : game.players) {
      BotCounts& bot = counts[player.bot];
      ++bot.played;
      bot.wins += player.rank == 1 ? 1 : 0;
      bot.crashes += player.crashed() ? 1 : 0;
      bot.timeouts += player.timeouts > 0 ? 1 : 0;
      bot.dropped += player.dropped() ? 1 : 0;
      bot.limits += player.stoppedByLimit() ? 1 : 0;
    }
  }
  return counts;
}

// Joins what went wrong with commas, as in "2 time-outs, crashed (...)", and is empty when nothing
// did. A player that both crashed and dropped is told as crashed.
std::string faultsOf(const PlayerOutcome& player) {
  std::string fault;
  if (player.timeouts > 0) fault += std::to_string(player.timeouts) + " time-outs";
  if (player.crashed() || player.dropped()) {
    fault += std::string(fault.empty() ? "" : ", ") + (player.crashed() ? "crashed" : "dropped") +
             " (" + player.left + (player.process.empty() ? "" : "; " + player.process) + ")";
  }
  if (!player.stopped.empty()) {
    fault += std::string(fault.empty() ? "" : ", ") + "stopped: " + player.stopped;
  }
  return fault;
}

// First place does not save a bot that crashed, dropped or was stopped by a limit: that game still
// counts as lost. Time-outs alone do not make a loss, and a bot that did not play has not lost.
bool lostBy(const GameRecord& game, const std::string& bot) {
  for (const PlayerOutcome& player : game.players) {
    if (player.bot != bot) continue;
    if (player.rank != 1 || player.crashed() || player.dropped() || player.stoppedByLimit()) {
      return true;
    }
  }
  return false;
}

std::string lostGamesText(const std::vector<GameRecord>& games,
                          const std::vector<std::string>& pages, const std::string& bot) {
  // Positions in `games` are kept and sorted, not the records, because `pages` runs parallel to
  // `games` and pages[g] must still belong to games[g] after the sort.
  std::vector<std::size_t> lost;
  std::size_t played = 0;
  for (std::size_t g = 0; g < games.size(); ++g) {
    const std::vector<PlayerOutcome>& players = games[g].players;
    // Adds 0 or 1, so a game counts once however many of its players are this bot.
    played += std::any_of(players.begin(), players.end(),
                          [&bot](const PlayerOutcome& player) { return player.bot == bot; });
    if (lostBy(games[g], bot)) lost.push_back(g);
  }
  std::stable_sort(lost.begin(), lost.end(), [&games](std::size_t a, std::size_t b) {
    return games[a].index < games[b].index;
  });
  std::ostringstream out;
  out << arena::printable(bot) << " lost or crashed in " << lost.size() << " of the " << played
      << " games it played\n";
  for (const std::size_t g : lost) {
    const GameRecord* game = &games[g];
    out << "game " << game->index << " (seed " << game->seed << "):";
    std::string faults;
    for (std::size_t p = 0; p < game->players.size(); ++p) {
      const PlayerOutcome& player = game->players[p];
      out << (p == 0 ? " " : ", ") << arena::printable(player.bot) << " " << player.rank;
      if (player.bot == bot) faults = faultsOf(player);
    }
    if (!faults.empty()) out << "; " << arena::printable(faults);
    // Pages are used only when there is one for each game; with another number of them, no
    // position could be trusted to match.
    if (pages.size() == games.size() && !pages[g].empty()) {
      out << "; replay " << arena::printable(pages[g]);
    }
    out << "\n";
  }
  return out.str();
}

// Each game gives one median and one maximum for a player, so the figures are taken over games and
// not over single replies: median_ms is the median of the games' medians, and slow_ms is a rank
// among the games' slowest replies.
std::map<std::string, BotReplies> replyTimes(const std::vector<GameRecord>& games) {
  std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> samples;
  for (const GameRecord& game : games) {
    for (const PlayerOutcome& player : game.players) {
      if (!(player.reply_max_ms > 0)) continue;  // none measured
      samples[player.bot].first.push_back(player.reply_median_ms);
      samples[player.bot].second.push_back(player.reply_max_ms);
    }
  }
  // The value below which `share` of them lie, by the nearest rank.
  const auto rank = [](std::vector<double> values, double share) {
    // Sorts its own copy. For 5 values and a share of 0.5, ceil(2.5) - 1 = 2 picks the third
    // smallest. For 10 values and 0.99, ceil(9.9) - 1 = 9 picks the largest, so below 100 games
    // slow_ms equals slowest_ms.
    std::sort(values.begin(), values.end());
    const double place = std::ceil(share * values.size()) - 1;
    return values[static_cast<std::size_t>(std::max(0.0, place))];
  };
  std::map<std::string, BotReplies> replies;
  for (const auto& bot : samples) {
    BotReplies& times = replies[bot.first];
    times.games = static_cast<int>(bot.second.first.size());
    times.median_ms = rank(bot.second.first, 0.5);
    times.slow_ms = rank(bot.second.second, 0.99);
    times.slowest_ms = rank(bot.second.second, 1.0);
  }
  return replies;
}

// Rows follow the order of `bots`, and a bot with no measured reply gets none. When nothing was
// measured the text is empty, without a heading, so that reportText can append it unconditionally.
std::string replyTimesText(const std::vector<GameRecord>& games,
                           const std::vector<std::string>& bots) {
  const std::map<std::string, BotReplies> replies = replyTimes(games);
  if (replies.empty()) return "";
  std::ostringstream out;
  out << "reply times in ms (a lockstep turn times out at " << arena::Options().turn_timeout_ms
      << "):\n"
      << "bot              games   median   99 % of games under   slowest\n";
  for (const std::string& bot : bots) {
    const auto it = replies.find(bot);
    if (it == replies.end()) continue;
    const BotReplies& times = it->second;
    out << std::left << std::setw(15) << arena::printable(bot) << std::right << std::setw(7)
        << times.games << std::setw(9) << fixed(times.median_ms, 1) << std::setw(22)
        << fixed(times.slow_ms, 1) << std::setw(10) << fixed(times.slowest_ms, 1) << "\n";
  }
  return out.str();
}

// The league's own seed wins over the one in `options`; a missing, negative or non-integer seed
// leaves `options` as it was.
RatingOptions seededBy(const nlohmann::json& league, RatingOptions options) {
  if (!league.is_object() || !league.contains("seed")) return options;
  const nlohmann::json& seed = league["seed"];
  // The JSON library keeps signed and unsigned integers apart: a parsed non-negative number is
  // unsigned, but one assigned from a signed C++ integer is not, hence the second branch.
  if (seed.is_number_unsigned()) {
    options.seed = seed.get<std::uint64_t>();
  } else if (seed.is_number_integer() && seed.get<std::int64_t>() >= 0) {
    options.seed = static_cast<std::uint64_t>(seed.get<std::int64_t>());
  }
  return options;
}

namespace {

// The bootstrap draws games by their position, so the same games in another order would give other
// intervals. Sorting by index makes the table independent of the order in which the games were
// kept.
std::vector<GameRecord> byNumber(const std::vector<GameRecord>& games) {
  std::vector<GameRecord> in_order = games;
  std::stable_sort(in_order.begin(), in_order.end(),
                   [](const GameRecord& a, const GameRecord& b) { return a.index < b.index; });
  return in_order;
}

}  // namespace

RatingTable leagueRatings(const std::vector<GameRecord>& games, const nlohmann::json& league,
                          const RatingOptions& options) {
  const std::vector<std::string> bots = botNames(league);
  return rateBots(static_cast<int>(bots.size()), resultsOf(byNumber(games), bots),
                  seededBy(league, options));
}

nlohmann::json ratingsJson(const std::vector<GameRecord>& games, const nlohmann::json& league,
                           const RatingOptions& options) {
  const std::vector<std::string> bots = botNames(league);
  const RatingOptions seeded = seededBy(league, options);
  // leagueRatings applies the league's seed itself; `seeded` serves to write down the seed that
  // was used.
  const RatingTable table = leagueRatings(games, league, options);
  nlohmann::json rated = nlohmann::json::array();
  for (std::size_t i = 0; i < bots.size(); ++i) {
    const Rating& rating = table.ratings[i];
    rated.push_back({{"name", bots[i]}, {"elo", rating.elo}, {"low", rating.low},
                     {"high", rating.high}});
  }
  return {{"games", resultsOf(games, bots).size()},
          {"bootstrap_samples", seeded.bootstrap_samples},
          {"seed", seeded.seed},
          {"bots", rated}};
}

std::string reportText(const std::vector<GameRecord>& games, const nlohmann::json& league,
                       const RatingOptions& options) {
  const std::vector<std::string> bots = botNames(league);
  const int count = static_cast<int>(bots.size());
  // The names come from a league.json, as anyone wrote it: on the terminal
  // they can set nothing but their own letters.
  std::vector<std::string> shown;
  for (const std::string& name : bots) shown.push_back(arena::printable(name));
  const std::vector<GameResult> results = resultsOf(games, bots);
  std::ostringstream out;
  out << results.size() << " games rated";
  if (results.size() < games.size()) out << " (" << games.size() - results.size() << " left out)";
  out << "\n";
  if (count == 0) return out.str();
  const RatingTable table = leagueRatings(games, league, options);
  // Counted over all the records, so a bot's games here can exceed those behind its rating when
  // some were left out.
  std::map<std::string, BotCounts> counts = countOutcomes(games);
  std::vector<int> order(count);
  for (int i = 0; i < count; ++i) order[i] = i;
  // Bots of equal rating keep the league's order.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return table.ratings[a].elo > table.ratings[b].elo; });
  out << "rank  bot              elo    95 % interval     games   wins  crashes  time-outs  "
         "dropped  limits\n";
  int place = 0;
  for (int bot : order) {
    const Rating& rating = table.ratings[bot];
    const std::string& name = bots[bot];
    // Looked up by the raw name, as the records hold it, not by the printable one. A bot that has
    // not played gets a fresh entry of zeros.
    const BotCounts& count = counts[name];
    out << std::left << std::setw(6) << ++place << std::setw(15) << shown[bot] << std::right
        << std::setw(6) << fixed(rating.elo, 0) << "   [" << std::setw(6) << fixed(rating.low, 0)
        << ", " << std::setw(6) << fixed(rating.high, 0) << "]" << std::setw(8) << count.played
        << std::setw(7) << count.wins << std::setw(9) << count.crashes << std::setw(11)
        << count.timeouts << std::setw(9) << count.dropped << std::setw(8) << count.limits << "\n";
  }
  if (!table.converged) out << "(some fits stopped at their iteration cap)\n";
  out << "win rate of the row's bot against the column's:\n" << std::setw(15) << "";
  // Cut to 9 characters in a column of 10, which keeps a blank between neighbouring names.
  for (int bot : order) out << std::setw(10) << shown[bot].substr(0, 9);
  out << "\n";
  for (int row : order) {
    out << std::left << std::setw(15) << shown[row] << std::right;
    for (int column : order) {
      // A win here is a place ahead of the column's bot in a game both played, not a first place:
      // ahead in 3 of 4 shared games shows "75 %", even if a third bot won them all.
      const PairRecord& pair = table.pairs[row][column];
      out << std::setw(10)
          << (row == column || pair.games == 0 ? std::string("-")
                                               : fixed(100 * pair.win_rate, 0) + " %");
    }
    out << "\n";
  }
  out << replyTimesText(games, bots);
  return out.str();
}

}  // namespace league
