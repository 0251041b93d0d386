// The bots of a standing league and their versions, in its database: a
// bot's name keeps every version it had, the last one current until it is
// retired. A BotRoster borrows the connection of the StandingStore that
// holds it. Single-threaded.
#ifndef KELVANOR_LEAGUE_BOT_ROSTER_H_
#define KELVANOR_LEAGUE_BOT_ROSTER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "league/sqlite_db.h"

namespace league {

// One version of a bot: what its name ran from `added` (seconds since the
// epoch) to `retired` (0 while it is current).
struct BotVersion {
  std::int64_t id = 0;
  std::string name;
  std::string command;
  std::string folder;  // the command's working folder
  std::string sha256;  // of the program the command names; empty when none
  std::int64_t added = 0;
  std::int64_t retired = 0;
};

class BotRoster {
 public:
  // `db` must remain live while the roster is used.
  explicit BotRoster(Database* db) : db_(db) {}
  BotRoster(const BotRoster&) = delete;
  BotRoster& operator=(const BotRoster&) = delete;

  // Adds a version of `version.name`, retiring at `version.added` the one
  // that was current; `version.id` is set. One transaction.
  bool addVersion(BotVersion* version, std::string* error);
  // Retires the current version of `name` at `now`; false with `error` set
  // when it has none.
  bool retire(const std::string& name, std::int64_t now, std::string* error);
  // Every version, in the order they were added.
  bool versions(std::vector<BotVersion>* out, std::string* error);

 private:
  Database* db_;
};

}  // namespace league

#endif  // KELVANOR_LEAGUE_BOT_ROSTER_H_
