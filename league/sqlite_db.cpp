/*
 * Puts SQLite's C calls behind two objects that release what they hold when they are destroyed. A
 * Database opens the file, runs plain SQL and prepares SQL into a Statement, which is then bound,
 * stepped and read column by column, and reset before it runs again. Opening, running and
 * preparing answer false with a message, while step() hands back a result code.
 */
#include "league/sqlite_db.h"

#include <sqlite3.h>

namespace league {

const int Statement::kRow = SQLITE_ROW;
const int Statement::kDone = SQLITE_DONE;

Database::~Database() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

bool Database::open(const std::string& path, bool writable, int busy_ms, std::string* error) {
  const int flags = writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
  // A symbolic link put where the database goes is not followed.
  if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
    *error = path + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "cannot open");
    // SQLite gives back a handle even when opening fails, unless it had no memory for one. It is
    // closed only after its message has been copied, and set to null so that the destructor does
    // not close it again.
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
    return false;
  }
  sqlite3_busy_timeout(db_, busy_ms);
  sqlite3_extended_result_codes(db_, 1);
  return true;
}

bool Database::exec(const char* sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  *error = message != nullptr ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return false;
}

bool Database::transaction(std::string* error, const std::function<bool()>& write) {
  // Takes the write lock at once, so that waiting for another writer happens here and not halfway
  // through `write`.
  if (!exec("BEGIN IMMEDIATE", error)) return false;
  if (write() && exec("COMMIT", error)) return true;
  // The rollback's own message is dropped, so that *error keeps the reason the transaction failed.
  std::string ignored;
  exec("ROLLBACK", &ignored);
  return false;
}

bool Database::prepare(const char* sql, Statement* statement, std::string* error) {
  if (statement->stmt_ != nullptr) sqlite3_finalize(statement->stmt_);
  statement->stmt_ = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &statement->stmt_, nullptr) == SQLITE_OK) return true;
  *error = sqlite3_errmsg(db_);
  return false;
}

std::int64_t Database::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

int Database::changes() const { return sqlite3_changes(db_); }

std::string Database::lastError() const {
  return db_ != nullptr ? sqlite3_errmsg(db_) : "no database";
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

void Statement::bind(int at, std::int64_t value) { sqlite3_bind_int64(stmt_, at, value); }

void Statement::bind(int at, double value) { sqlite3_bind_double(stmt_, at, value); }

void Statement::bind(int at, const std::string& value) {
  sqlite3_bind_text(stmt_, at, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

void Statement::bindNull(int at) { sqlite3_bind_null(stmt_, at); }

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

// open() turns extended codes on; the low byte is the primary code, so SQLITE_BUSY_SNAPSHOT (517)
// comes back as SQLITE_BUSY (5).
int Statement::step() { return sqlite3_step(stmt_) & 0xff; }

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::text(int column) const {
  // The text is fetched before its length, because fetching may convert the value and the length
  // must be that of the converted bytes. NULL reads as an empty string; isNull() tells the two
  // apart.
  const unsigned char* bytes = sqlite3_column_text(stmt_, column);
  if (bytes == nullptr) return "";
  return std::string(reinterpret_cast<const char*>(bytes),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

}  // namespace league
