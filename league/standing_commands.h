// The commands of a standing league, one league that lives in DIR/league.db
// while bots come and go: league new, add, retire, show, export and import,
// each from its command line to its exit status. league_main.cpp picks one.
// POSIX, as the store is; single-threaded.
#ifndef KELVANOR_LEAGUE_STANDING_COMMANDS_H_
#define KELVANOR_LEAGUE_STANDING_COMMANDS_H_

#include <string>

namespace league {

// The usage of the standing league's commands, for league --help.
extern const char* const kStandingUsage;

// Whether `command` (argv[1]) is one of the standing league's.
bool isStandingCommand(const std::string& command);

// Runs it: 0, 1 when it failed (said on standard error), 2 for a command
// line it refuses.
int runStandingCommand(int argc, char** argv);

// league play (standing_play_posix.cpp).
int playStanding(int argc, char** argv);

}  // namespace league

#endif  // KELVANOR_LEAGUE_STANDING_COMMANDS_H_
