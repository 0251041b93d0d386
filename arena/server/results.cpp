/*
 * Turns one Results into two JSON documents and a terminal table. Both documents build their
 * player entries with playerRecord, so a key added there reaches the footer as well as the
 * summary; summaryJson then adds latencies and logs to its own copies. The table rounds vapour,
 * CPU and wall times as the JSON does, so that the figures agree. Players are written in the order
 * of the vector, since nothing here sorts them by rank.
 */
#include "arena/server/results.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "arena/common/terminal_text.h"

namespace arena {

namespace {

nlohmann::json playerRecord(const PlayerResult& player) {
  // Vapour keeps two decimals: 488.916 is scaled to 48891.6, rounded to 48892 and divided back to
  // 488.92.
  nlohmann::json record = {{"number", player.number},
                           {"name", player.name},
                           {"rank", player.rank},
                           {"vapour", std::round(player.vapour * 100) / 100},
                           {"left", player.left},
                           {"left_tick", player.left_tick},
                           {"commands", player.commands},
                           {"winds", player.winds},
                           {"refused", player.refused},
                           {"bad_commands", player.bad_commands},
                           {"excess_commands", player.excess},
                           {"timeouts", player.timeouts}};
  // For a player who is not a bot these keys are absent, not empty, so a reader has to test for
  // them.
  if (player.is_bot) {
    record["bot"] = player.bot;
    record["process"] = player.process;
    record["stopped"] = player.stopped;
  }
  return record;
}

// Whether another player of `results` has the name of `player`.
bool sharesName(const Results& results, const PlayerResult& player) {
  for (const PlayerResult& other : results.players) {
    // The number tells a player from itself, so numbers must be unique within `results`.
    if (other.number != player.number && other.name == player.name) return true;
  }
  return false;
}

}  // namespace

int Results::winds() const {
  int total = 0;
  for (const PlayerResult& player : players) total += player.winds;
  return total;
}

// Sorts its own copy, so the caller's order is kept. Of 3 values it takes index 1, of 4 the mean
// of indexes 1 and 2. The empty case must return first: `mid - 1` would wrap around at zero.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Formats in a stream of its own because std::fixed and the precision stay set on a stream; set on
// the caller's, they would also change the plain doubles printed later.
std::string fixed(double value, int digits) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(digits) << value;
  return text.str();
}

nlohmann::json footerJson(const Results& results) {
  // Made an array from the start, so that a game without players gives [] and not null.
  nlohmann::json ranks = nlohmann::json::array();
  for (const PlayerResult& player : results.players) ranks.push_back(playerRecord(player));
  return {{"end", results.end},
          {"ticks", results.ticks},
          {"ranks", ranks},
          {"statistics",
           {{"absorptions", results.absorptions},
            {"winds", results.winds()},
            {"clouds_left", results.clouds_left}}}};
}

nlohmann::json summaryJson(const Results& results) {
  // The CPU total is rounded after the addition, so it can differ from the sum of the two rounded
  // parts: 90.4 and 196.2 give 287, beside 90 and 196.
  nlohmann::json summary = {
      {"seed", results.seed},
      {"end", results.end},
      {"ticks", results.ticks},
      {"replay", results.replay},
      {"arena_cpu_ms", std::round(results.cpu_user_ms + results.cpu_system_ms)},
      {"arena_cpu_user_ms", std::round(results.cpu_user_ms)},
      {"arena_cpu_system_ms", std::round(results.cpu_system_ms)},
      {"game_wall_ms", std::round(results.game_wall_ms)},
      {"ticks_per_second", results.ticks_per_second}};
  // A negative time means that there is none, and the key is left out; a time of 0 is still
  // written.
  if (results.bot_join_ms >= 0) summary["bot_join_ms"] = std::round(results.bot_join_ms);
  nlohmann::json players = nlohmann::json::array();
  for (const PlayerResult& player : results.players) {
    nlohmann::json record = playerRecord(player);
    // With 0 samples the three figures can be mere defaults, so `samples` is what tells a measured
    // zero from no measurement.
    record["latency_ms"] = {{"min", player.latency_min_ms},
                            {"median", player.latency_median_ms},
                            {"max", player.latency_max_ms},
                            {"samples", player.latency_samples}};
    if (!player.log.empty()) record["log"] = player.log;
    players.push_back(record);
  }
  summary["players"] = players;
  return summary;
}

void printResults(const Results& results, std::ostream& out) {
  out << "game over after " << results.ticks << " ticks: " << printable(results.end) << "\n";
  out << "rank  player               vapour  winds  refused  time-outs  latency ms min/median/max"
         "  left\n";
  for (const PlayerResult& player : results.players) {
    // The name and the reason come from the players and may hold controls.
    std::string who = std::to_string(player.number + 1) + " " + printable(player.name);
    if (sharesName(results, player)) {
      who += player.place >= 0 ? " (bot " + std::to_string(player.place + 1) + ")" : " (by hand)";
    }
    const std::string latencies = fixed(player.latency_min_ms, 1) + "/" +
                                  fixed(player.latency_median_ms, 1) + "/" +
                                  fixed(player.latency_max_ms, 1);
    // A width holds for one item only, while left and right stay set, hence the switches along the
    // row. Widths pad but never cut: a longer name pushes the rest of its row to the right. Vapour
    // goes through the JSON's two decimals before it is shown with one: 488.916, 488.92, 488.9.
    out << std::left << std::setw(6) << player.rank << std::setw(19) << who << std::right
        << std::setw(8) << fixed(std::round(player.vapour * 100) / 100, 1) << std::setw(7)
        << player.winds << std::setw(9) << player.refused << std::setw(11) << player.timeouts
        << "  " << std::left << std::setw(28) << latencies << "  " << printable(player.left)
        << (player.stopped.empty() ? "" : "; stopped: " + player.stopped) << "\n";
  }
  const double cpu_ms = std::round(results.cpu_user_ms + results.cpu_system_ms);
  const double wall = std::round(results.game_wall_ms);
  // The share is taken from the rounded times printed beside it, and is 0 when the game took no
  // whole millisecond, which avoids a division by zero.
  out << "arena: " << cpu_ms << " ms CPU (" << std::round(results.cpu_user_ms) << " user, "
      << std::round(results.cpu_system_ms) << " system) over " << wall << " ms of game ("
      << fixed(wall > 0 ? 100.0 * cpu_ms / wall : 0, 1) << " % of a core), "
      << fixed(results.ticks_per_second, 1) << " ticks a second\n";
  out << "replay: " << (results.replay.empty() ? "not kept" : results.replay) << "\n";
  if (!results.viewer.empty()) out << "viewer: " << results.viewer << " (open it in a browser)\n";
  out << "logs:   " << results.run_dir << "/ (arena.log, player-N.log, summary.json)" << std::endl;
}

}  // namespace arena
