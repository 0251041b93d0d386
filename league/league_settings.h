// What fixes a league: its bots, seed, games, players in a game, ticks and
// clock, and an A/B test's hypotheses. They are given as flags to league run
// and league plan, and read back from the league.json of a results directory
// or a plan, which may come from elsewhere; both go through the same checks
// here, so that a file can claim nothing that a flag could not. Pure; no I/O.
#ifndef KELVANOR_LEAGUE_LEAGUE_SETTINGS_H_
#define KELVANOR_LEAGUE_LEAGUE_SETTINGS_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace league {

struct Bot {
  std::string name;
  std::string command;
};

// The range of a whole number: its flag and its key in league.json (or
// plan.json), either empty where it has none.
struct WholeRange {
  const char* flag;
  const char* key;
  long long low;
  long long high;
};
constexpr WholeRange kGamesRange{"--games", "games", 1, 1000000};
constexpr WholeRange kPlayersPerGameRange{"--players-per-game", "players_per_game", 2, 16};
constexpr WholeRange kJobsRange{"--jobs", "", 1, 4096};
constexpr WholeRange kSeedRange{"--seed", "seed", 0, 0xFFFFFFFFll};
constexpr WholeRange kTicksRange{"--ticks", "ticks", 1, 100000000};
constexpr WholeRange kShardsRange{"--shards", "shards", 1, 1000000};

struct RealRange {
  const char* flag;
  const char* key;
  double low;
  double high;
};
constexpr RealRange kElo0Range{"--elo0", "elo0", -2000, 2000};
constexpr RealRange kElo1Range{"--elo1", "elo1", -2000, 2000};
constexpr RealRange kAlphaRange{"--alpha", "alpha", 1e-6, 0.5};
constexpr RealRange kBetaRange{"--beta", "beta", 1e-6, 0.5};

// The most games in one round of a league (every group of bots once in each
// rotation): a league plays whole rounds, so more bots than this allows for
// their players in a game would make a schedule of that size.
constexpr std::uint64_t kMaxGamesPerRound = 1000000;

// The value of `range`'s flag, given as `text`; false with `error` set
// ("bad value for --games: 0 (from 1 to 1000000)") when it is not a whole
// number in the range.
bool wholeFromFlag(const WholeRange& range, const std::string& text, long long* value,
                   std::string* error);
bool realFromFlag(const RealRange& range, const std::string& text, double* value,
                  std::string* error);
// The member `range.key` of `object`, checked as the flag is; the message
// names the key.
bool wholeFromJson(const WholeRange& range, const nlohmann::json& object, long long* value,
                   std::string* error);
bool realFromJson(const RealRange& range, const nlohmann::json& object, double* value,
                  std::string* error);
// "NAME=CMD" as a bot; false with `error` set when either part is empty.
bool botFromFlag(const std::string& text, Bot* bot, std::string* error);
// False with `error` set unless `clock` is "lockstep" or "realtime".
bool checkClock(const std::string& clock, std::string* error);
// False with `error` set when `bots` bots, `players_per_game` a game, make
// rounds of more than kMaxGamesPerRound games.
// REQUIRES: players_per_game is in kPlayersPerGameRange.
bool checkRoundSize(std::size_t bots, int players_per_game, std::string* error);

struct LeagueSettings {
  std::vector<Bot> bots;
  std::uint64_t seed = 0;
  int games = 0;
  int players_per_game = 2;
  int ticks = 300;
  std::string clock = "lockstep";
  bool ab = false;  // an A/B test, with these hypotheses and error rates
  double elo0 = 0, elo1 = 10, alpha = 0.05, beta = 0.05;
  // The absolute folder the league started in, which the bots' commands
  // are relative to; empty for a league.json written before it was kept
  // (its commands run in the folder of each run).
  std::string folder;
};

// The league described by a league.json; false with `error` set when it is
// not one or a value is one that no flag accepts.
bool settingsFromJson(const nlohmann::json& league, LeagueSettings* settings, std::string* error);

// The league.json of `settings`: what settingsFromJson reads back.
nlohmann::json toJson(const LeagueSettings& settings);

// The member of a results directory's league.json that says how many games
// its last run played at once and why: how it was played, not which league
// it is.
constexpr const char* kGamesAtOnceKey = "games_at_once";
// The member of league.json with the ratings of the games kept when its
// last run ended (ratingsJson of report.h).
constexpr const char* kRatingsKey = "ratings";
// The member with LeagueSettings::folder.
constexpr const char* kFolderKey = "folder";
// Whether two league.json describe the same league, whatever their runs
// played at once, the ratings they ended with and the folder they started
// in.
bool sameLeague(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace league

#endif  // KELVANOR_LEAGUE_LEAGUE_SETTINGS_H_
