/*
 * Stores bots and their versions in two tables, changing them only inside transactions and reading
 * them back with one joined query. A version is current while its `retired` column is NULL, which
 * appears as 0 in BotVersion. addVersion retires the previous version before inserting the next,
 * so a name has at most one current version.
 */
#include "league/bot_roster.h"

namespace league {

bool BotRoster::addVersion(BotVersion* version, std::string* error) {
  return db_->transaction(error, [&] {
    Statement bot, retire, insert;
    // OR IGNORE lets a name that clashes with an existing row pass without an error.
    if (!db_->prepare("INSERT OR IGNORE INTO bots (name) VALUES (?1)", &bot, error) ||
        !db_->prepare("UPDATE versions SET retired = ?2 WHERE retired IS NULL AND "
                     "bot = (SELECT id FROM bots WHERE name = ?1)",
                     &retire, error) ||
        !db_->prepare("INSERT INTO versions (bot, command, folder, sha256, added) "
                     "SELECT id, ?2, ?3, ?4, ?5 FROM bots WHERE name = ?1",
                     &insert, error)) {
      return false;
    }
    bot.bind(1, version->name);
    retire.bind(1, version->name);
    // The old version ends at the moment the new one begins. For a new name this update matches no
    // row, which is no failure.
    retire.bind(2, version->added);
    insert.bind(1, version->name);
    insert.bind(2, version->command);
    insert.bind(3, version->folder);
    if (version->sha256.empty()) {
      insert.bindNull(4);
    } else {
      insert.bind(4, version->sha256);
    }
    insert.bind(5, version->added);
    // The order matters: the insert takes its id from the bots row, and retiring after it would
    // also match the new version.
    if (!bot.run() || !retire.run() || !insert.run()) {
      *error = db_->lastError();
      return false;
    }
    // Read straight after the insert, before another one on this connection could change it.
    version->id = db_->lastInsertId();
    version->retired = 0;
    return true;
  });
}

bool BotRoster::retire(const std::string& name, std::int64_t now, std::string* error) {
  return db_->transaction(error, [&] {
    Statement retire;
    if (!db_->prepare("UPDATE versions SET retired = ?2 WHERE retired IS NULL AND "
                     "bot = (SELECT id FROM bots WHERE name = ?1)",
                     &retire, error)) {
      return false;
    }
    retire.bind(1, name);
    retire.bind(2, now);
    if (!retire.run()) {
      *error = db_->lastError();
      return false;
    }
    // No row changes when the name is unknown or its versions are all retired; both end in the
    // same error.
    if (db_->changes() == 1) return true;
    *error = "no bot " + name + " plays in the league";
    return false;
  });
}

bool BotRoster::versions(std::vector<BotVersion>* out, std::string* error) {
  Statement read;
  if (!db_->prepare("SELECT versions.id, name, command, folder, sha256, added, retired "
                   "FROM versions JOIN bots ON bots.id = versions.bot ORDER BY versions.id",
                   &read, error)) {
    return false;
  }
  // Cleared only once the query is prepared, so a failure before that leaves the caller's list
  // untouched.
  out->clear();
  int step = 0;
  while ((step = read.step()) == Statement::kRow) {
    BotVersion version;
    version.id = read.integer(0);
    version.name = read.text(1);
    version.command = read.text(2);
    version.folder = read.text(3);
    version.sha256 = read.text(4);
    version.added = read.integer(5);
    version.retired = read.isNull(6) ? 0 : read.integer(6);
    out->push_back(version);
  }
  // The loop stops at the end of the rows and on an error alike; only kDone means that the list is
  // complete.
  if (step == Statement::kDone) return true;
  *error = db_->lastError();
  return false;
}

}  // namespace league
