/*
 * Keeps a league's finished games on disk, one JSON object per line, and reads them back to resume
 * a league or to merge several directories. open() comes before append(): it checks or writes
 * league.json, loads the whole lines of games.jsonl, cuts off an unfinished one and leaves the
 * file open for appending. From then on the list of games and the set of their indices grow
 * together, a game entering them only once its line is written. load() stands apart from any store
 * and writes nothing. toJson() and fromJson() define the line format for both paths.
 */
#include "league/game_store.h"

#include <filesystem>
#include <sstream>

#include "league/league_settings.h"

namespace league {

namespace {

// Searching backwards from position 0 can only match at the start, so the rest of a long text is
// not scanned.
bool startsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

// The text of `path`, empty when nothing is there; false with `error` set
// when the file is refused.
bool readIfThere(const std::string& path, std::uint64_t limit, std::string* text,
                 std::string* error) {
  // open() passes the string that held league.json, so it is cleared here: a missing games.jsonl
  // has to read as empty, not as what was there before.
  text->clear();
  return readOwnFile(path, limit, text, error) != ReadOutcome::REFUSED;
}

// The records of a games.jsonl text; `whole` is how much of it ends with a
// line feed (a cut last line is left out).
bool parseGames(const std::string& text, std::vector<GameRecord>* games, std::size_t* whole,
                std::string* error) {
  // With two whole lines of 100 bytes each, line feeds included, and 40 bytes of a third, `whole`
  // ends at 200 of 240, and open() cuts the file there. The line feed is what makes a line count:
  // a last line without one is dropped even if its JSON is complete. A whole line that is no game,
  // a blank one included, is an error instead.
  std::size_t at = 0;
  *whole = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // cut short: dropped
    const std::string line = text.substr(at, end - at);
    GameRecord record;
    const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (!fromJson(parsed, &record)) {
      *error = "games.jsonl: line " + std::to_string(games->size() + 1) + " is not a game";
      return false;
    }
    games->push_back(record);
    at = end + 1;
    *whole = at;
  }
  return true;
}

}  // namespace

// "memory limit (1 GiB)" counts as a limit; "killed by signal 11" does not, so crashed() still
// counts that player.
bool PlayerOutcome::stoppedByLimit() const {
  return !stopped.empty() && !startsWith(stopped, "killed by signal");
}

// A player that disconnected because a limit stopped it is neither crashed nor dropped;
// stoppedByLimit() is what tells of it.
bool PlayerOutcome::crashed() const {
  return (left == "disconnected" || startsWith(left, "connection failed")) && !stoppedByLimit();
}

// The first two are compared by their start, since the text goes on with details, as in "timed out
// 3 turns in a row".
bool PlayerOutcome::dropped() const {
  return startsWith(left, "timed out") || startsWith(left, "sent ") ||
         left == "does not read what it is sent";
}

// "crashed" is written for readers of the file only: fromJson() does not read it, and crashed()
// works it out again from `left` and `stopped`.
nlohmann::json toJson(const GameRecord& record) {
  nlohmann::json players = nlohmann::json::array();
  for (const PlayerOutcome& player : record.players) {
    players.push_back({{"bot", player.bot},
                       {"rank", player.rank},
                       {"vapour", player.vapour},
                       {"timeouts", player.timeouts},
                       {"left", player.left},
                       {"process", player.process},
                       {"stopped", player.stopped},
                       {"crashed", player.crashed()},
                       {"reply_ms", {{"median", player.reply_median_ms},
                                     {"max", player.reply_max_ms}}}});
  }
  return {{"game", record.index},  {"seed", record.seed}, {"players", players},
          {"ticks", record.ticks}, {"end", record.end},   {"replay", record.replay}};
}

// Fields read with at() are required; those read with value() may be absent, as in older lines,
// and take a default. A wrong type throws in either case and makes the line no record. `record`
// may be partly filled when this returns false.
bool fromJson(const nlohmann::json& line, GameRecord* record) {
  if (!line.is_object() || !line.contains("game") || !line.contains("players") ||
      !line["players"].is_array()) {
    return false;
  }
  try {
    record->index = line.at("game").get<int>();
    record->seed = line.at("seed").get<std::uint64_t>();
    record->ticks = line.at("ticks").get<int>();
    record->end = line.at("end").get<std::string>();
    record->replay = line.value("replay", "");
    record->players.clear();
    for (const auto& player : line.at("players")) {
      PlayerOutcome outcome;
      outcome.bot = player.at("bot").get<std::string>();
      outcome.rank = player.at("rank").get<int>();
      outcome.vapour = player.at("vapour").get<double>();
      outcome.timeouts = player.at("timeouts").get<int>();
      outcome.left = player.at("left").get<std::string>();
      outcome.process = player.value("process", "");
      outcome.stopped = player.value("stopped", "");
      // Lines written before reply times were kept have none.
      const nlohmann::json reply = player.value("reply_ms", nlohmann::json::object());
      if (reply.is_object()) {
        outcome.reply_median_ms = reply.value("median", 0.0);
        outcome.reply_max_ms = reply.value("max", 0.0);
      }
      record->players.push_back(outcome);
    }
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  return true;
}

bool GameStore::open(const std::string& dir, const nlohmann::json& league, std::string* error) {
  std::error_code fs_error;
  std::filesystem::create_directories(dir, fs_error);
  if (fs_error) {
    *error = "cannot make " + dir + ": " + fs_error.message();
    return false;
  }
  const std::string league_path = dir + "/league.json";
  std::string text;
  // Three outcomes: a refused file ends the opening, one that was read must describe the same
  // league, and a missing one makes this a new directory, whose league.json is written now.
  const ReadOutcome held_league = readOwnFile(league_path, kMaxLeagueFileBytes, &text, error);
  if (held_league == ReadOutcome::REFUSED) return false;
  if (held_league == ReadOutcome::READ) {
    const nlohmann::json held = nlohmann::json::parse(text, nullptr, false);
    if (!sameLeague(held, league)) {
      *error = dir + " holds another league (league.json differs): give a new directory";
      return false;
    }
  } else if (!writeOwnFile(league_path, league.dump(2) + "\n", error)) {
    return false;
  }
  path_ = dir + "/games.jsonl";
  if (!readIfThere(path_, kMaxGamesFileBytes, &text, error)) return false;
  std::size_t whole = 0;
  if (!parseGames(text, &games_, &whole, error)) {
    *error = path_ + ": " + *error;
    return false;
  }
  // Opened only after the lines have parsed, so a games.jsonl with a line that is no game is left
  // as it was. The unfinished line has to go before the first append, or the next record would be
  // joined to it.
  if (!out_.open(path_, OwnFile::Mode::APPEND, error)) return false;
  // The line of a game that was being written when the league stopped.
  if (whole < text.size() && !out_.truncate(whole)) {
    *error = "cannot cut the unfinished last line of " + path_;
    return false;
  }
  for (const GameRecord& game : games_) done_.insert(game.index);
  return true;
}

// The write comes first: if it fails, has() goes on saying that the game is not there. dump()
// without an indent escapes line feeds inside strings, so a record takes exactly one line.
// Duplicates are not looked for; that is what has() is for.
bool GameStore::append(const GameRecord& record) {
  if (!out_.write(toJson(record).dump() + "\n")) return false;
  games_.push_back(record);
  done_.insert(record.index);
  return true;
}

bool GameStore::load(const std::vector<std::string>& dirs, nlohmann::json* league,
                     std::vector<GameRecord>* games, std::string* error,
                     std::vector<std::size_t>* sources) {
  std::set<int> seen;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    const std::string league_path = dirs[i] + "/league.json";
    std::string text;
    const ReadOutcome held_league = readOwnFile(league_path, kMaxLeagueFileBytes, &text, error);
    if (held_league == ReadOutcome::MISSING) {
      *error = dirs[i] + " holds no league (no league.json)";
      return false;
    }
    if (held_league == ReadOutcome::REFUSED) return false;
    const nlohmann::json held = nlohmann::json::parse(text, nullptr, false);
    // The first directory's league.json is handed back as it stands, and the later ones are
    // compared with it.
    if (i == 0) {
      *league = held;
    } else if (!sameLeague(held, *league)) {
      *error = dirs[i] + " holds another league than " + dirs[0];
      return false;
    }
    std::vector<GameRecord> found;
    std::size_t whole = 0;
    if (!readIfThere(dirs[i] + "/games.jsonl", kMaxGamesFileBytes, &text, error)) return false;
    if (!parseGames(text, &found, &whole, error)) {
      *error = dirs[i] + "/games.jsonl: " + *error;
      return false;
    }
    for (const GameRecord& game : found) {
      // One set serves all the directories, so the first copy of an index wins, within a directory
      // as well as across them. `games` and `sources` are appended to, not cleared: their
      // positions match only if both start empty. After a failure, `games` may hold those of the
      // directories already read.
      if (!seen.insert(game.index).second) continue;
      games->push_back(game);
      if (sources != nullptr) sources->push_back(i);
    }
  }
  return true;
}

}  // namespace league
