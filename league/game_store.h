// A league's results directory: league.json says which league it holds, and
// games.jsonl gets one line per finished game, appended and flushed as soon
// as the game ends, so that an interrupted league loses at most the games in
// flight. Neither file is taken through a symbolic link (own_file.h).
// Single-threaded.
#ifndef KELVANOR_LEAGUE_GAME_STORE_H_
#define KELVANOR_LEAGUE_GAME_STORE_H_

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "league/own_file.h"

namespace league {

// The most a league.json, and a games.jsonl, may hold: the league reads each
// whole.
constexpr std::uint64_t kMaxLeagueFileBytes = 1 << 20;
constexpr std::uint64_t kMaxGamesFileBytes = std::uint64_t{1} << 30;

// One player's part in a finished game.
struct PlayerOutcome {
  std::string bot;  // the bot's name in the league
  int rank = 0;
  double vapour = 0;
  int timeouts = 0;
  std::string left;     // why it left, as the arena says
  std::string process;  // how its program ended
  // Its replies to the states it was sent, in ms (timings, not results): the
  // median and the slowest; 0 where the arena measured none.
  double reply_median_ms = 0;
  double reply_max_ms = 0;
  // The limit or signal that stopped its program, as the arena says
  // ("memory limit (1 GiB)", "killed by signal 11"); empty for none.
  std::string stopped{};
  // A limit of the arena stopped it (not a signal of its own).
  bool stoppedByLimit() const;
  // Its connection ended before the game did, and no limit stopped it: a
  // loss, counted as a crash.
  bool crashed() const;
  // Dropped for breaking a rule of the arena, time-outs included.
  bool dropped() const;
};

struct GameRecord {
  int index = 0;
  std::uint64_t seed = 0;
  std::vector<PlayerOutcome> players;  // in join order
  int ticks = 0;
  std::string end;
  std::string replay;  // empty when not kept
  // The arena's time from the game's start, its players joined, to its end
  // (game_wall_ms); 0 when unknown. A timing of this run, not kept.
  double play_ms = 0;
  // The longest a bot of the game took from its start to its joining, as
  // the arena timed it (bot_join_ms); -1 when unknown. Not kept either.
  double join_ms = -1;
  // What the league tells of the game's bots as it ends (a bot that ended
  // before it joined: its exit and the last line of its log). Not kept.
  std::vector<std::string> notes{};
};

nlohmann::json toJson(const GameRecord& record);
// False for a line that is not a game record.
bool fromJson(const nlohmann::json& line, GameRecord* record);

// The finished games of a league as its runner keeps them: a GameStore
// keeps them in a results directory, the runner's tests in memory.
class GameRecords {
 public:
  GameRecords() = default;
  virtual ~GameRecords() = default;
  GameRecords(const GameRecords&) = delete;
  GameRecords& operator=(const GameRecords&) = delete;

  virtual const std::vector<GameRecord>& games() const = 0;
  virtual bool has(int index) const = 0;
  // Keeps a finished game; false when it could not be written.
  virtual bool append(const GameRecord& record) = 0;
};

class GameStore : public GameRecords {
 public:
  // Opens (making it if need be) `dir` for the league described by
  // `league`; false with `error` set when the directory is not writable or
  // holds another league. A last line cut short by an interruption is cut
  // off, and the games before it are kept.
  bool open(const std::string& dir, const nlohmann::json& league, std::string* error);
  const std::vector<GameRecord>& games() const override { return games_; }
  bool has(int index) const override { return done_.count(index) > 0; }
  // Appends a finished game; false when it could not be written.
  bool append(const GameRecord& record) override;
  // Every game in the results directories `dirs`, which must hold one
  // league; false with `error` set otherwise. A game found in two of them is
  // taken from the first. When `sources` is given, (*sources)[i] is the index
  // in `dirs` of the directory that games[i] came from.
  static bool load(const std::vector<std::string>& dirs, nlohmann::json* league,
                   std::vector<GameRecord>* games, std::string* error,
                   std::vector<std::size_t>* sources = nullptr);

 private:
  std::string path_;
  OwnFile out_;
  std::vector<GameRecord> games_;
  std::set<int> done_;
};

}  // namespace league

#endif  // KELVANOR_LEAGUE_GAME_STORE_H_
