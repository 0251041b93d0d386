// The league: plays many games of the arena at once, each in a network of
// its own, and rates the bots from their ranks.
//
//   league run --bot NAME=CMD ... [flags]   plays a league into a directory
//   league run --resume DIR                 plays the games DIR lacks
//   league plan --bot NAME=CMD ... --shards N --out DIR
//                                           cuts a league into shards
//   league run --plan DIR/plan --shard I/N --out DIR/shard-I
//                                           plays one shard of a plan
//   league report DIR... [--html FILE]      the ratings of one league's games
//
// Each of them also writes the report as an HTML page, report.html in the
// results directory (the first one given, for report) unless told otherwise.
// This file only picks the command (league/commands.h).

#include <exception>
#include <iostream>
#include <string>

#include "kelvanor_version.h"
#include "league/commands.h"
#include "league/flags.h"
#include "league/standing_commands.h"

namespace {

int runCommand(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << league::kUsage << league::kStandingUsage;
    return 0;
  }
  if (league::isStandingCommand(command)) return league::runStandingCommand(argc, argv);
  if (command == "--version") {
    std::cout << "league " << KELVANOR_VERSION << "\n";
    return 0;
  }
  if (command == "report") return league::reportLeague(argc, argv);
  if (command != "run" && command != "ab" && command != "plan") {
    std::cerr << "league: " << (command.empty() ? "no command" : "unknown command " + command)
              << league::kSeeHelp << std::endl;
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--help") {
      std::cout << league::kUsage;
      return 0;
    }
  }
  league::Flags flags;
  std::string error;
  if (!league::parseFlags(argc, argv, &flags, &error)) {
    std::cerr << "league: " << error << league::kSeeHelp << std::endl;
    return 2;
  }
  if (command == "ab") flags.league.ab = true;
  if (flags.league.games == 0) flags.league.games = flags.league.ab ? 2000 : 20;  // ab: a limit
  if (command == "plan") return league::planLeague(flags);
  if (flags.run.shards != 0) {
    std::cerr << "league: --shards N is for league plan; a run plays one shard, --shard I/N"
              << std::endl;
    return 2;
  }
  if (flags.league.ab && !flags.run.plan.empty()) {
    std::cerr << "league: ab decides as its pairs end and plays no plan" << std::endl;
    return 2;
  }
  return league::runLeague(flags);
}

}  // namespace

// Whatever fails unforeseen ends the league with a message, never an abort.
int main(int argc, char** argv) {
  try {
    return runCommand(argc, argv);
  } catch (const std::exception& error) {
    league::fail(error.what());
  } catch (...) {
    league::fail("an unknown error");
  }
  return 1;
}
