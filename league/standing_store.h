// The record of a standing league: one SQLite file, DIR/league.db, in WAL
// mode, holding the league's settings, its bots and their versions, every
// game it took in and snapshots of its ratings. A writer takes each game in
// one transaction, keyed so that a second write of the same game changes
// nothing; a reader opens a connection of its own, read-only, and never
// holds up the writer for long. A StandingStore owns its connection and is
// used by one thread; several processes may each have one open.
#ifndef KELVANOR_LEAGUE_STANDING_STORE_H_
#define KELVANOR_LEAGUE_STANDING_STORE_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "league/bot_roster.h"
#include "league/game_store.h"
#include "league/sqlite_db.h"

namespace league {

// One bot's rating in a snapshot.
struct SnapshotRating {
  std::string bot;
  double rating = 0;
  double low = 0;  // the 95 % interval
  double high = 0;
};

// The key that makes a game's second write a no-op: the SHA-256 of its
// line in the batch league's games.jsonl format.
std::string gameKey(const GameRecord& record);

class StandingStore {
 public:
  enum class Access { WRITE, READ };

  StandingStore() = default;
  StandingStore(const StandingStore&) = delete;
  StandingStore& operator=(const StandingStore&) = delete;

  // Opens the database at `path`; a writer makes it when missing and takes
  // it to the current schema. False with `error` set.
  bool open(const std::string& path, Access access, std::string* error);
  // The league's settings as `league new` wrote them (league.json's form).
  bool setLeague(const nlohmann::json& settings, std::int64_t now, std::string* error);
  // False with `error` empty when no league was set.
  bool league(nlohmann::json* settings, std::string* error);

  // The league's bots and their versions.
  BotRoster& bots() { return roster_; }

  // Takes a finished game in, in one transaction, each seat tied to the
  // current version of its bot when there is one; `*added` is false when
  // the game was there already.
  bool addGame(const GameRecord& record, std::int64_t ended, bool* added, std::string* error);
  // Every game, in the order they were taken in.
  bool games(std::vector<GameRecord>* out, std::string* error);
  std::int64_t gameCount(std::string* error);

  bool addSnapshot(std::int64_t now, const std::vector<SnapshotRating>& ratings,
                   std::string* error);
  // The ratings of the last snapshot and its time; empty when none.
  bool lastSnapshot(std::int64_t* taken, std::vector<SnapshotRating>* out, std::string* error);

  // PRAGMA integrity_check's verdict: "ok" or what it found.
  std::string integrity();

 private:
  bool writeGame(const GameRecord& record, std::int64_t ended, bool* added, std::string* error);
  bool readSeats(std::vector<GameRecord>* out, std::string* error);

  Database db_;
  BotRoster roster_{&db_};
};

}  // namespace league

#endif  // KELVANOR_LEAGUE_STANDING_STORE_H_
