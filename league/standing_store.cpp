/*
 * Stores a league's settings, games and rating snapshots and reads them back, through prepared
 * statements on one connection. open must succeed before the other methods are used; it sets the
 * connection up and makes sure the schema is kStandingSchema. On the way in a game is split into
 * one games row and one seats row per player, and readSeats joins them again by the game's id.
 * Writes that span several rows go through db_.transaction, and a subquery in the INSERT itself
 * ties a bot to its current version.
 */
#include "league/standing_store.h"

#include <cstring>
#include <map>

#include "league/program_digest.h"
#include "league/standing_schema.h"

namespace league {

namespace {

// How long a connection waits for another's write to end.
constexpr int kBusyMs = 10000;

// A seed keeps its 64 bits in SQLite's signed integer.
std::int64_t seedColumn(std::uint64_t seed) {
  // memcpy moves the bits with no numeric conversion: 0xfedcba9876543210 is stored as
  // -81985529216486896, and seedOf turns that back into the same seed.
  std::int64_t column = 0;
  std::memcpy(&column, &seed, sizeof column);
  return column;
}

std::uint64_t seedOf(std::int64_t column) {
  std::uint64_t seed = 0;
  std::memcpy(&seed, &column, sizeof seed);
  return seed;
}

}  // namespace

// Hashes the record alone. The `ended` time given to addGame is no part of it, so the same record
// sent again at another time has the same key.
std::string gameKey(const GameRecord& record) { return sha256Hex(toJson(record).dump()); }

bool StandingStore::open(const std::string& path, Access access, std::string* error) {
  const bool writable = access == Access::WRITE;
  if (!db_.open(path, writable, kBusyMs, error)) return false;
  // SQLite keeps this setting per connection and ignores a change inside a transaction, so it is
  // set at each open, before migrateStanding begins one.
  if (!db_.exec("PRAGMA foreign_keys = ON", error)) return false;
  // A reader cannot write, so it leaves the journal mode alone and does not migrate; it takes the
  // exact schema number or fails. A number that could not be read shows as -1 in the message.
  if (!writable) {
    const int schema = schemaOf(&db_);
    if (schema == kStandingSchema) return true;
    *error = path + " is of schema " + std::to_string(schema) + ", not " +
             std::to_string(kStandingSchema) + " (a league add or play brings it up)";
    return false;
  }
  // A game reported taken in is on the disk before the report.
  if (!db_.exec("PRAGMA journal_mode = WAL", error) ||
      !db_.exec("PRAGMA synchronous = FULL", error) || !migrateStanding(&db_, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

// The row's id is fixed at 1, so a second call fails on the primary key and the first settings
// stay.
bool StandingStore::setLeague(const nlohmann::json& settings, std::int64_t now,
                              std::string* error) {
  Statement insert;
  if (!db_.prepare("INSERT INTO league (id, settings, created) VALUES (1, ?1, ?2)", &insert,
                   error)) {
    return false;
  }
  insert.bind(1, settings.dump());
  insert.bind(2, now);
  if (insert.run()) return true;
  *error = db_.lastError();
  return false;
}

bool StandingStore::league(nlohmann::json* settings, std::string* error) {
  Statement read;
  if (!db_.prepare("SELECT settings FROM league WHERE id = 1", &read, error)) return false;
  if (read.step() != Statement::kRow) {
    // An empty message is the sign that no league was set, so whatever an earlier call left in it
    // must go.
    error->clear();
    return false;
  }
  *settings = nlohmann::json::parse(read.text(0), nullptr, false);
  // parse is told not to throw; for bad text it returns a discarded value, which is not an object
  // either.
  if (!settings->is_object()) *error = "the league's settings are not JSON";
  return settings->is_object();
}

bool StandingStore::addGame(const GameRecord& record, std::int64_t ended, bool* added,
                            std::string* error) {
  *added = false;
  return db_.transaction(error, [&] { return writeGame(record, ended, added, error); });
}

// Needs addGame's transaction around it, since the game and its seats are separate INSERTs. The
// version subquery finds at most one row, because the index versions_current allows one unretired
// version per bot; when there is none it gives NULL, which the column accepts.
bool StandingStore::writeGame(const GameRecord& record, std::int64_t ended, bool* added,
                              std::string* error) {
  Statement game, seat;
  if (!db_.prepare("INSERT OR IGNORE INTO games (key, number, seed, ticks, end, replay, ended) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                   &game, error) ||
      !db_.prepare("INSERT INTO seats (game, seat, bot, version, rank, vapour, timeouts, left, "
                   "process, stopped, reply_median_ms, reply_max_ms) VALUES (?1, ?2, ?3, "
                   "(SELECT versions.id FROM versions JOIN bots ON bots.id = versions.bot "
                   "WHERE bots.name = ?3 AND retired IS NULL), ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                   &seat, error)) {
    return false;
  }
  game.bind(1, gameKey(record));
  game.bind(2, std::int64_t{record.index});
  game.bind(3, seedColumn(record.seed));
  game.bind(4, std::int64_t{record.ticks});
  game.bind(5, record.end);
  game.bind(6, record.replay);
  game.bind(7, ended);
  if (!game.run()) {
    *error = db_.lastError();
    return false;
  }
  // OR IGNORE makes a repeated key a success that changes no row. Going on would be wrong, as the
  // last insert id would not be this game's.
  if (db_.changes() == 0) return true;  // there already
  // Saved before the loop, because each seat inserted moves the connection's last insert id.
  const std::int64_t id = db_.lastInsertId();
  for (std::size_t i = 0; i < record.players.size(); ++i) {
    const PlayerOutcome& player = record.players[i];
    // SQLite refuses new values for a statement that has run until it is reset.
    seat.reset();
    seat.bind(1, id);
    // The position in players becomes the seat number; readSeats sorts by it to get the same order
    // back.
    seat.bind(2, static_cast<std::int64_t>(i));
    seat.bind(3, player.bot);
    seat.bind(4, std::int64_t{player.rank});
    seat.bind(5, player.vapour);
    seat.bind(6, std::int64_t{player.timeouts});
    seat.bind(7, player.left);
    seat.bind(8, player.process);
    seat.bind(9, player.stopped);
    seat.bind(10, player.reply_median_ms);
    seat.bind(11, player.reply_max_ms);
    if (!seat.run()) {
      *error = db_.lastError();
      return false;
    }
  }
  *added = true;
  return true;
}

// A plain BEGIN takes no lock yet; the first SELECT fixes the state that both queries see. The
// COMMIT also follows a failed read, so that no transaction is left open, and its message is kept
// apart from the read's.
bool StandingStore::games(std::vector<GameRecord>* out, std::string* error) {
  // One read transaction, so that the games and their seats agree.
  if (!db_.exec("BEGIN", error)) return false;
  const bool read = readSeats(out, error);
  std::string ignored;
  db_.exec("COMMIT", &ignored);
  return read;
}

bool StandingStore::readSeats(std::vector<GameRecord>* out, std::string* error) {
  Statement game, seat;
  if (!db_.prepare("SELECT id, number, seed, ticks, end, replay FROM games ORDER BY id", &game,
                   error) ||
      !db_.prepare("SELECT game, bot, rank, vapour, timeouts, left, process, stopped, "
                   "reply_median_ms, reply_max_ms FROM seats ORDER BY game, seat",
                   &seat, error)) {
    return false;
  }
  out->clear();
  // Maps a game's id to its place in `out`, say ids 1, 2, 3 to places 0, 1, 2. Places stay right
  // while the vector grows, where pointers into it would not.
  std::map<std::int64_t, std::size_t> at;
  int step = 0;
  while ((step = game.step()) == Statement::kRow) {
    GameRecord record;
    record.index = static_cast<int>(game.integer(1));
    record.seed = seedOf(game.integer(2));
    record.ticks = static_cast<int>(game.integer(3));
    record.end = game.text(4);
    record.replay = game.text(5);
    at[game.integer(0)] = out->size();
    out->push_back(record);
  }
  // The loop ends on an error as well as after the last row, and the last step tells which. On an
  // error `out` may hold only part of the games.
  if (step != Statement::kDone) {
    *error = db_.lastError();
    return false;
  }
  while ((step = seat.step()) == Statement::kRow) {
    const auto found = at.find(seat.integer(0));
    if (found == at.end()) continue;
    PlayerOutcome player;
    player.bot = seat.text(1);
    player.rank = static_cast<int>(seat.integer(2));
    player.vapour = seat.real(3);
    player.timeouts = static_cast<int>(seat.integer(4));
    player.left = seat.text(5);
    player.process = seat.text(6);
    player.stopped = seat.text(7);
    player.reply_median_ms = seat.real(8);
    player.reply_max_ms = seat.real(9);
    (*out)[found->second].players.push_back(player);
  }
  if (step == Statement::kDone) return true;
  *error = db_.lastError();
  return false;
}

std::int64_t StandingStore::gameCount(std::string* error) {
  Statement count;
  if (!db_.prepare("SELECT count(*) FROM games", &count, error)) return -1;
  if (count.step() == Statement::kRow) return count.integer(0);
  *error = db_.lastError();
  return -1;
}

// The games are counted in the same transaction that writes the ratings. A bot listed twice breaks
// the primary key (snapshot, bot) and makes the call fail.
bool StandingStore::addSnapshot(std::int64_t now, const std::vector<SnapshotRating>& ratings,
                                std::string* error) {
  return db_.transaction(error, [&] {
    Statement snapshot, point;
    if (!db_.prepare("INSERT INTO snapshots (taken, games) "
                     "VALUES (?1, (SELECT count(*) FROM games))",
                     &snapshot, error) ||
        !db_.prepare("INSERT INTO snapshot_ratings (snapshot, bot, version, rating, low, high) "
                     "VALUES (?1, ?2, (SELECT versions.id FROM versions JOIN bots ON bots.id = "
                     "versions.bot WHERE bots.name = ?2 AND retired IS NULL), ?3, ?4, ?5)",
                     &point, error)) {
      return false;
    }
    snapshot.bind(1, now);
    if (!snapshot.run()) {
      *error = db_.lastError();
      return false;
    }
    // Read before any rating goes in, for those rows move the last insert id too.
    const std::int64_t id = db_.lastInsertId();
    for (const SnapshotRating& rating : ratings) {
      point.reset();
      point.bind(1, id);
      point.bind(2, rating.bot);
      point.bind(3, rating.rating);
      point.bind(4, rating.low);
      point.bind(5, rating.high);
      if (!point.run()) {
        *error = db_.lastError();
        return false;
      }
    }
    return true;
  });
}

// The highest id marks the last snapshot, not the latest time. Each row repeats `taken`; a
// snapshot without ratings joins to no row and leaves it 0.
bool StandingStore::lastSnapshot(std::int64_t* taken, std::vector<SnapshotRating>* out,
                                 std::string* error) {
  Statement read;
  if (!db_.prepare("SELECT taken, bot, rating, low, high FROM snapshot_ratings JOIN snapshots "
                   "ON snapshots.id = snapshot WHERE snapshot = (SELECT max(id) FROM snapshots) "
                   "ORDER BY bot",
                   &read, error)) {
    return false;
  }
  out->clear();
  *taken = 0;
  int step = 0;
  while ((step = read.step()) == Statement::kRow) {
    *taken = read.integer(0);
    out->push_back({read.text(1), read.real(2), read.real(3), read.real(4)});
  }
  if (step == Statement::kDone) return true;
  *error = db_.lastError();
  return false;
}

// A failure to run the check comes back in the same string, so a caller must compare with "ok" and
// not test for empty. Several findings are joined by line ends.
std::string StandingStore::integrity() {
  Statement check;
  std::string error;
  if (!db_.prepare("PRAGMA integrity_check", &check, &error)) return error;
  std::string verdict;
  while (check.step() == Statement::kRow) verdict += (verdict.empty() ? "" : "\n") + check.text(0);
  return verdict.empty() ? db_.lastError() : verdict;
}

}  // namespace league
