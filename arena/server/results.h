// The results of a game: one struct, filled once at the end and written out
// as summary.json, as the replay's footer and as the table on the terminal.
#ifndef KELVANOR_ARENA_SERVER_RESULTS_H_
#define KELVANOR_ARENA_SERVER_RESULTS_H_

#include <cstdint>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace arena {

struct PlayerResult {
  int number = 0;
  std::string name;
  int rank = 0;
  double vapour = 0;
  std::string left;
  int left_tick = -1;
  int commands = 0;
  int winds = 0;
  int refused = 0;
  int bad_commands = 0;
  int excess = 0;
  int timeouts = 0;
  bool is_bot = false;
  int place = -1;       // a bot's place among the --bot flags, from 0
  std::string bot;      // the command that started it
  std::string process;  // how that program ended
  // The limit or signal that stopped that program before the game ended
  // ("memory limit (1 GiB)", "killed by signal 11"), or empty.
  std::string stopped;
  std::string log;      // its log, for a bot
  double latency_min_ms = 0, latency_median_ms = 0, latency_max_ms = 0;
  std::size_t latency_samples = 0;
};

struct Results {
  std::uint64_t seed = 0;
  std::string end;
  int ticks = 0;
  std::string replay;
  std::string viewer;  // empty when the page could not be written
  std::string run_dir;
  double cpu_user_ms = 0, cpu_system_ms = 0;
  double game_wall_ms = 0;
  double bot_join_ms = -1;  // the slowest bot's time from its start to its joining; -1: none
  double ticks_per_second = 0;
  int absorptions = 0;
  std::size_t clouds_left = 0;
  std::vector<PlayerResult> players;  // by rank, best first

  int winds() const;
};

// The replay's footer: only what the seed and the players' commands decide.
nlohmann::json footerJson(const Results& results);
// summary.json: the footer's figures with the timings.
nlohmann::json summaryJson(const Results& results);
// The table printed at the end of a game, with the paths of what was written.
// Players of one name are told apart by their places: "(bot K)", the K-th
// --bot with its log player-K.log, or "(by hand)".
void printResults(const Results& results, std::ostream& out);

// Helpers for the figures: the median of `values`, and a value with `digits`
// decimals.
double median(std::vector<double> values);
std::string fixed(double value, int digits);

}  // namespace arena

#endif  // KELVANOR_ARENA_SERVER_RESULTS_H_
