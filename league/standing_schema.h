// The tables of a standing league's database (DIR/league.db) and the steps
// that bring a database of an older schema to the current one. The schema's
// number is SQLite's user_version: 0 for a new file, then one per step.
// Single-threaded, on the one writing connection.
#ifndef KELVANOR_LEAGUE_STANDING_SCHEMA_H_
#define KELVANOR_LEAGUE_STANDING_SCHEMA_H_

#include <string>

#include "league/sqlite_db.h"

namespace league {

// The schema this program writes and reads.
constexpr int kStandingSchema = 1;

// The database's user_version; -1 when it cannot be read.
int schemaOf(Database* db);

// Takes the database step by step to kStandingSchema, each step in a
// transaction of its own with the user_version it ends at; false with
// `error` set, the database then at the last step that ended. A database
// of a newer schema than this program's is refused.
bool migrateStanding(Database* db, std::string* error);

}  // namespace league

#endif  // KELVANOR_LEAGUE_STANDING_SCHEMA_H_
