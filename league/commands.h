// The league's commands (league run and ab, plan, report), each from its
// parsed command line to its exit status, and what they share: a message to
// standard error, the report page. league_main.cpp picks one; league run is
// POSIX (run_league_posix.cpp), the rest neutral. Single-threaded.
#ifndef KELVANOR_LEAGUE_COMMANDS_H_
#define KELVANOR_LEAGUE_COMMANDS_H_

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "league/flags.h"
#include "league/game_store.h"

namespace league {

// The absolute folder this process runs in, which a league keeps as the
// one its bots' commands are relative to (LeagueSettings::folder); empty
// when it cannot be had.
std::string startFolder();

// Says what went wrong on standard error, with what a file or a bot put in
// it made safe for a terminal.
void fail(const std::string& message);

// Writes the report page of `games` to `file`, linking each game that kept
// a replay to its viewer page; games[i] was loaded from dirs[sources[i]].
// The page appears whole or not at all. Prints where it went.
bool writeReportPage(const std::string& file, const std::vector<GameRecord>& games,
                     const std::vector<std::size_t>& sources, const std::vector<std::string>& dirs,
                     const nlohmann::json& league);
// The page of a league's own directory.
bool writeReportPage(const std::string& dir, const std::vector<GameRecord>& games,
                     const nlohmann::json& league);

// Takes the league from the plan in `flags->run.plan` and checks that
// `flags->run.shard` is one of the plan's shards and lists the games this
// program schedules there, so that every worker plays the games of the
// plan. 0, or the exit status after saying why not.
int takePlan(Flags* flags);

// league run and league ab.
int runLeague(Flags flags);
// The bots' cgroups and sandbox settled once for the games played into
// `out`, as league run settles them; 0, or the exit status after saying why
// not (run_league_posix.cpp).
int settleGameBots(arena::BotConfinement::Settings* bots, const std::string& out);
// league plan: writes the league's games, cut into shards, into the plan's
// folder, and says how to play each shard.
int planLeague(Flags flags);
// league report, from its command line.
int reportLeague(int argc, char** argv);

}  // namespace league

#endif  // KELVANOR_LEAGUE_COMMANDS_H_
