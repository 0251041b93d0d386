/*
 * Holds the SQL of each schema step and runs the steps in a loop. Every pass opens a transaction,
 * reads the number the database carries, and either stops there or applies the one step for that
 * number. The script raises the number itself, so the next pass reads the raised value and the
 * loop needs no counter. A new file takes two passes: 0 runs kSteps[0], then 1 equals
 * kStandingSchema and the pass commits with nothing changed.
 */
#include "league/standing_schema.h"

namespace league {

namespace {

// Step 0 -> 1: the league's settings, its bots and their versions, the
// games with a row per seat, and snapshots of the ratings.
const char* const kToVersion1 = R"sql(
CREATE TABLE league (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  settings TEXT NOT NULL,
  created INTEGER NOT NULL
);
CREATE TABLE bots (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE
);
CREATE TABLE versions (
  id INTEGER PRIMARY KEY,
  bot INTEGER NOT NULL REFERENCES bots(id),
  command TEXT NOT NULL,
  folder TEXT NOT NULL,
  sha256 TEXT,
  added INTEGER NOT NULL,
  retired INTEGER
);
CREATE UNIQUE INDEX versions_current ON versions(bot) WHERE retired IS NULL;
CREATE TABLE games (
  id INTEGER PRIMARY KEY,
  key TEXT NOT NULL UNIQUE,
  number INTEGER NOT NULL,
  seed INTEGER NOT NULL,
  ticks INTEGER NOT NULL,
  end TEXT NOT NULL,
  replay TEXT NOT NULL,
  ended INTEGER NOT NULL
);
CREATE TABLE seats (
  game INTEGER NOT NULL REFERENCES games(id),
  seat INTEGER NOT NULL,
  bot TEXT NOT NULL,
  version INTEGER REFERENCES versions(id),
  rank INTEGER NOT NULL,
  vapour REAL NOT NULL,
  timeouts INTEGER NOT NULL,
  left TEXT NOT NULL,
  process TEXT NOT NULL,
  stopped TEXT NOT NULL,
  reply_median_ms REAL NOT NULL,
  reply_max_ms REAL NOT NULL,
  PRIMARY KEY (game, seat)
);
CREATE INDEX seats_bot ON seats(bot);
CREATE TABLE snapshots (
  id INTEGER PRIMARY KEY,
  taken INTEGER NOT NULL,
  games INTEGER NOT NULL
);
CREATE TABLE snapshot_ratings (
  snapshot INTEGER NOT NULL REFERENCES snapshots(id),
  bot TEXT NOT NULL,
  version INTEGER REFERENCES versions(id),
  rating REAL NOT NULL,
  low REAL NOT NULL,
  high REAL NOT NULL,
  PRIMARY KEY (snapshot, bot)
);
PRAGMA user_version = 1;
)sql";

// kSteps[v] takes a database of schema v to v + 1, its user_version set
// within the same transaction.
const char* const kSteps[kStandingSchema] = {kToVersion1};

}  // namespace

// A failed prepare and a missing row both give -1, the value migrateStanding tests for; the
// message from prepare is dropped.
int schemaOf(Database* db) {
  Statement read;
  std::string error;
  if (!db->prepare("PRAGMA user_version", &read, &error) || read.step() != Statement::kRow) {
    return -1;
  }
  return static_cast<int>(read.integer(0));
}

bool migrateStanding(Database* db, std::string* error) {
  for (;;) {
    // The write lock is taken before the number is read. Were it read first, two processes could
    // both see 0 and both run the same CREATE TABLE script.
    if (!db->exec("BEGIN IMMEDIATE", error)) return false;
    const int version = schemaOf(db);
    if (version == kStandingSchema) return db->exec("COMMIT", error);
    std::string ignored;
    if (version < 0 || version > kStandingSchema) {
      db->exec("ROLLBACK", &ignored);
      *error = version < 0 ? "cannot read the schema's number"
                           : "the database is of schema " + std::to_string(version) +
                                 ", newer than this league's " + std::to_string(kStandingSchema);
      return false;
    }
    // The checks above leave version between 0 and kStandingSchema - 1, a valid index. The
    // rollback's message goes to its own string so that `error` keeps the first cause.
    if (!db->exec(kSteps[version], error) || !db->exec("COMMIT", error)) {
      db->exec("ROLLBACK", &ignored);
      return false;
    }
  }
}

}  // namespace league
