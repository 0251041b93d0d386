/*
 * Carries out the standing league's commands, each from argv to an exit status. runStandingCommand
 * answers --help, insists on a DIR and hands over to one function per command. The functions here
 * return 2 through refuse() for a bad command line, 1 after fail() when the work did not succeed,
 * and 0 otherwise. Apart from new, they go through openLeague first and so work only on a database
 * that already holds its league settings. They share no state in memory: what one command leaves
 * for the next is in DIR/league.db.
 */
#include "league/standing_commands.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <vector>

#include "arena/common/terminal_text.h"
#include "league/commands.h"
#include "league/flags.h"
#include "league/league_settings.h"
#include "league/program_digest.h"
#include "league/report.h"
#include "league/standing_show.h"
#include "league/standing_store.h"

namespace league {

const char* const kStandingUsage =
    "standing league: one league in DIR/league.db that bots join and leave:\n"
    "       league new DIR [--ticks N] [--clock MODE] [--players-per-game K] [--seed N]\n"
    "                      [--bot-... limits] [--sandbox MODE] [--no-replays]\n"
    "       league add DIR NAME=CMD     a bot, or a new version of one (the old one retires)\n"
    "       league retire DIR NAME      no more games for NAME; it stays in the table\n"
    "       league show DIR [--json]    ratings with 95 % intervals, games and faults\n"
    "       league export DIR --out FILE   every game as a line of games.jsonl\n"
    "       league import DIR FILE      games.jsonl lines taken in, each once\n"
    "       league play DIR --games N [--jobs N]   N more games of the current bots\n";

namespace {

std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string dbPath(const std::string& dir) { return dir + "/league.db"; }

// Opens DIR's league; says why not. A folder without one is left without
// one, not given an empty database.
bool openLeague(const std::string& dir, StandingStore::Access access, StandingStore* store) {
  std::string error;
  std::error_code fs_error;
  // symlink_status looks at the entry itself, so a link counts as present even when it leads
  // nowhere, and it is then the store's open that decides about it.
  if (!std::filesystem::exists(std::filesystem::symlink_status(dbPath(dir), fs_error))) {
    fail(dir + " holds no standing league (league new makes one)");
    return false;
  }
  if (!store->open(dbPath(dir), access, &error)) {
    fail(error);
    return false;
  }
  // The settings are read only to see that they are there. An empty error beside a false result is
  // taken to mean a database in which no league was set up.
  nlohmann::json settings;
  if (store->league(&settings, &error)) return true;
  fail(error.empty() ? dir + " holds no standing league (league new makes one)" : error);
  return false;
}

int refuse(const std::string& message) {
  std::cerr << "league: " << message << kSeeHelp << std::endl;
  return 2;
}

// league new DIR [game flags]: the flags are kept as given, so that the
// games are played with the settings league run would take from them.
int newLeague(int argc, char** argv) {
  // parseFlags gets the command line without DIR: "league new d --ticks 300" is parsed as "league
  // new --ticks 300".
  std::vector<char*> args = {argv[0], argv[1]};
  for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
  Flags flags;
  std::string error;
  if (!parseFlags(static_cast<int>(args.size()), args.data(), &flags, &error)) {
    return refuse(error);
  }
  static const char* const kRunOnly[] = {"--bot", "--games", "--out", "--resume", "--plan",
                                         "--shard", "--shards", "--jobs", "--elo0", "--elo1",
                                         "--alpha", "--beta"};
  // These flags belong to a single run or to its bots. Here bots come in through league add, and
  // --games and --jobs are given to each league play.
  for (const char* flag : kRunOnly) {
    if (flags.given.count(flag) > 0) {
      return refuse(std::string(flag) + " is not a setting of a standing league");
    }
  }
  std::error_code fs_error;
  // fs_error is not looked at, because a folder that could not be made shows itself when the
  // database in it fails to open.
  std::filesystem::create_directories(argv[2], fs_error);
  StandingStore store;
  if (!store.open(dbPath(argv[2]), StandingStore::Access::WRITE, &error)) {
    fail(error);
    return 1;
  }
  nlohmann::json held;
  // Success is the bad case here: settings are there already, and going on would put new ones over
  // a league that may have games. A fresh database answers false.
  if (store.league(&held, &error)) {
    fail(std::string(argv[2]) + " holds a standing league already");
    return 1;
  }
  flags.league.folder = startFolder();
  // Both forms are stored: the settings as parsed, and the raw flags without "league" and "new".
  // playStanding puts "league play" before the raw flags and parses them again, so they must stay
  // acceptable to parseFlags.
  nlohmann::json settings = {{"league", toJson(flags.league)},
                             {"flags", std::vector<std::string>(args.begin() + 2, args.end())}};
  if (!store.setLeague(settings, now(), &error)) {
    fail(error);
    return 1;
  }
  std::cout << "league: a standing league in " << arena::printable(dbPath(argv[2])) << "\n";
  return 0;
}

int addBot(int argc, char** argv) {
  if (argc != 4) return refuse("league add takes DIR NAME=CMD");
  Bot bot;
  std::string error;
  if (!botFromFlag(argv[3], &bot, &error)) return refuse(error);
  StandingStore store;
  if (!openLeague(argv[2], StandingStore::Access::WRITE, &store)) return 1;
  BotVersion version;
  version.name = bot.name;
  version.command = bot.command;
  // The folder is kept with the version because playStanding runs the bots from it, and turns down
  // a league whose current bots have different ones.
  version.folder = startFolder();
  version.sha256 = programDigest(bot.command, version.folder);
  version.added = now();
  if (!store.bots().addVersion(&version, &error)) {
    fail(error);
    return 1;
  }
  std::cout << "league: " << arena::printable(bot.name) << " added (version " << version.id
            << ")\n";
  return 0;
}

int retireBot(int argc, char** argv) {
  if (argc != 4) return refuse("league retire takes DIR NAME");
  StandingStore store;
  if (!openLeague(argv[2], StandingStore::Access::WRITE, &store)) return 1;
  std::string error;
  if (!store.bots().retire(argv[3], now(), &error)) {
    fail(error);
    return 1;
  }
  std::cout << "league: " << arena::printable(argv[3]) << " retired\n";
  return 0;
}

int show(int argc, char** argv) {
  // A fourth argument other than --json leaves this false, and the next line then refuses the
  // command.
  const bool json = argc == 4 && std::string(argv[3]) == "--json";
  if (argc != 3 && !json) return refuse("league show takes DIR [--json]");
  StandingStore store;
  if (!openLeague(argv[2], StandingStore::Access::READ, &store)) return 1;
  std::string error;
  nlohmann::json settings;
  std::vector<BotVersion> versions;
  std::vector<GameRecord> games;
  // The chain stops at the first read that fails, so `error` is that read's message.
  if (!store.league(&settings, &error) || !store.bots().versions(&versions, &error) ||
      !store.games(&games, &error)) {
    fail(error);
    return 1;
  }
  const StandingTable table = standingTable(settings, versions, games);
  std::cout << (json ? standingJson(table).dump(2) + "\n" : standingText(table));
  return 0;
}

int exportGames(int argc, char** argv) {
  if (argc != 5 || std::string(argv[3]) != "--out") {
    return refuse("league export takes DIR --out FILE");
  }
  StandingStore store;
  if (!openLeague(argv[2], StandingStore::Access::READ, &store)) return 1;
  std::vector<GameRecord> games;
  std::string error;
  if (!store.games(&games, &error)) {
    fail(error);
    return 1;
  }
  // All lines are built in memory before the file is written, so a failed read of the games leaves
  // FILE untouched.
  std::string lines;
  for (const GameRecord& game : games) lines += toJson(game).dump() + "\n";
  if (!writeOwnFile(argv[4], lines, &error)) {
    fail(error);
    return 1;
  }
  std::cout << "league: " << games.size() << " games in " << arena::printable(argv[4]) << "\n";
  return 0;
}

// Each line is a transaction of its own: an import cut short keeps the
// games before, and the same file again takes in only the rest.
int importGames(int argc, char** argv) {
  if (argc != 4) return refuse("league import takes DIR FILE");
  StandingStore store;
  if (!openLeague(argv[2], StandingStore::Access::WRITE, &store)) return 1;
  std::string text, error;
  if (readOwnFile(argv[3], kMaxGamesFileBytes, &text, &error) != ReadOutcome::READ) {
    // A failure that comes without a message is reported as a missing file.
    fail(error.empty() ? std::string("no file ") + argv[3] : error);
    return 1;
  }
  std::istringstream in(text);
  std::string line;
  int number = 0, added_count = 0, held = 0;
  while (std::getline(in, line)) {
    // Empty lines are counted too, so that the number in an error message is the line's place in
    // the file.
    ++number;
    if (line.empty()) continue;
    GameRecord record;
    // The last argument turns exceptions off: text that is not JSON reaches fromJson as a
    // discarded value instead of throwing out of the command.
    if (!fromJson(nlohmann::json::parse(line, nullptr, false), &record)) {
      fail(std::string(argv[3]) + ": line " + std::to_string(number) + " is not a game");
      return 1;
    }
    bool added = false;
    if (!store.addGame(record, now(), &added, &error)) {
      fail(error);
      return 1;
    }
    // A game the store already had is no error, only counted apart: a file of 10 games of which 4
    // are held prints 6 imported and 4 there already.
    ++(added ? added_count : held);
  }
  std::cout << "league: " << added_count << " games imported, " << held << " there already\n";
  return 0;
}

}  // namespace

bool isStandingCommand(const std::string& command) {
  // Keep this in step with the choice in runStandingCommand: a name added here alone would run as
  // an import.
  static const std::set<std::string> kCommands = {"new",    "add",    "retire", "show",
                                                  "export", "import", "play"};
  return kCommands.count(command) > 0;
}

// REQUIRES: argv[1] is a name that isStandingCommand accepts. It is read without a look at argc,
// and import is the case left over at the end, with no test of its own.
int runStandingCommand(int argc, char** argv) {
  const std::string command = argv[1];
  // Looked for before DIR is required, so that "league add --help" prints the usage instead of
  // being refused.
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--help") {
      std::cout << kStandingUsage;
      return 0;
    }
  }
  if (argc < 3) return refuse("league " + command + " needs the league's DIR");
  if (command == "new") return newLeague(argc, argv);
  if (command == "add") return addBot(argc, argv);
  if (command == "retire") return retireBot(argc, argv);
  if (command == "show") return show(argc, argv);
  if (command == "export") return exportGames(argc, argv);
  if (command == "play") return playStanding(argc, argv);
  return importGames(argc, argv);
}

}  // namespace league
