// The command line of league run, league ab and league plan: what a league
// is (LeagueSettings, what its league.json holds) kept apart from how this
// run plays it (RunSettings, which no file holds), and the usage text. Pure;
// no I/O but the messages of checkLeague.
#ifndef KELVANOR_LEAGUE_FLAGS_H_
#define KELVANOR_LEAGUE_FLAGS_H_

#include <ostream>
#include <set>
#include <string>

#include "arena/bots/bot_confinement.h"
#include "league/league_settings.h"

namespace league {

// The text of league --help.
extern const char* const kUsage;
// What ends the one line of a refusal of the command line:
// "league: unknown flag --foo; see league --help".
extern const char* const kSeeHelp;

// How this run plays its league.
struct RunSettings {
  int jobs = 0;  // games at once; 0: auto (league/jobs_control.h)
  // What each game's bots may use and the sandbox they run in, handed to
  // the arena (--bot-memory, --bot-processes, --bot-cpus, --bot-written,
  // --bot-linger, --cgroups, --sandbox).
  arena::BotConfinement::Settings bots;
  bool pin = false;
  bool keep_replays = true;
  std::string shard = "0/1";
  std::string out = "league-runs";
  std::string resume;  // the results directory to go on with
  int shards = 0;      // plan: how many shards
  std::string plan;    // run: the plan's folder
};

struct Flags {
  LeagueSettings league;  // games 0: the command's own default
  bool has_seed = false;  // league.seed was given (or read back)
  RunSettings run;
  std::set<std::string> given;  // the flags on the command line
};

// The flags argv[2] on; false with `error` set ("unknown flag --x") on the
// first that is not one or has a bad value.
bool parseFlags(int argc, char** argv, Flags* flags, std::string* error);

// Takes the league of a league.json into `flags`, checked as its flags would
// be; false with `error` set, `flags` then partly changed.
bool takeLeagueJson(const nlohmann::json& held, Flags* flags, std::string* error);

// 0 when `flags` describe a league that can be played, or the exit status
// after saying why not on `err`.
int checkLeague(const Flags& flags, std::ostream& err);

}  // namespace league

#endif  // KELVANOR_LEAGUE_FLAGS_H_
