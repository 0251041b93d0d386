// A connection to one SQLite file and the statements run on it, through the
// C API: every value reaches SQL as a bound parameter, never as SQL text. A
// Database owns its connection and a Statement its prepared statement; a
// Statement must not outlive the Database it was prepared on. A connection
// is used by one thread.
#ifndef KELVANOR_LEAGUE_SQLITE_DB_H_
#define KELVANOR_LEAGUE_SQLITE_DB_H_

#include <cstdint>
#include <functional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace league {

class Statement;

class Database {
 public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens the file at `path` (made when `writable` and missing) with a busy
  // time-out of `busy_ms`; false with `error` set.
  bool open(const std::string& path, bool writable, int busy_ms, std::string* error);
  // Runs SQL text with no values in it (schema, pragmas, BEGIN/COMMIT).
  bool exec(const char* sql, std::string* error);
  // Runs `write` between BEGIN IMMEDIATE and COMMIT, rolled back when it
  // returns false or the commit fails.
  bool transaction(std::string* error, const std::function<bool()>& write);
  // Prepares `sql` into `statement`; false with `error` set.
  bool prepare(const char* sql, Statement* statement, std::string* error);
  std::int64_t lastInsertId() const;
  int changes() const;
  std::string lastError() const;

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1, as SQLite's do.
  void bind(int at, std::int64_t value);
  void bind(int at, double value);
  void bind(int at, const std::string& value);
  void bindNull(int at);
  // Makes the statement ready to run again, its parameters unbound.
  void reset();
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  // True when the statement ran to its end.
  bool run() { return step() == kDone; }
  std::int64_t integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  bool isNull(int column) const;

  static const int kRow;
  static const int kDone;

 private:
  friend class Database;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace league

#endif  // KELVANOR_LEAGUE_SQLITE_DB_H_
