/*
 * Reads a command line into Flags in two stages. parseFlags walks the arguments once and offers
 * each flag with its value to the bot limits, then the league settings, then the run settings,
 * stopping at the first error; it judges each value by itself. checkLeague afterwards judges the
 * settings together, and does so equally for a league typed in and for one that takeLeagueJson
 * read from a plan. The set `given` records which flags were typed, which the values alone cannot
 * tell once defaults are filled in.
 */
#include "league/flags.h"

#include <algorithm>
#include <map>

#include "arena/common/terminal_text.h"
#include "arena/common/utf8.h"

namespace league {

// Begins with its own semicolon, so it is appended straight to a message that has no full stop.
const char* const kSeeHelp = "; see league --help";

// The defaults and limits quoted here are plain text with no tie to the code: changing
// RunSettings::out, for one, means changing "default league-runs" here too.
const char* const kUsage =
    "usage: league run --bot NAME=CMD --bot NAME=CMD ... [flags]\n"
    "       league run --resume DIR [--jobs N] [--shard I/N]\n"
    "       league plan --bot NAME=CMD --bot NAME=CMD ... [flags] --shards N --out DIR\n"
    "       league run --plan DIR/plan --shard I/N --out DIR/shard-I [--jobs N]\n"
    "       league ab --bot A=CMD --bot B=CMD [--elo0 E0] [--elo1 E1] [flags]\n"
    "       league report DIR... [--html FILE | --lost-by NAME]\n"
    "Plays games of the arena between bots and rates them. Every game runs in a\n"
    "network of its own, where its arena listens on 127.0.0.1:1986.\n"
    "\n"
    "  --bot NAME=CMD        a bot and the shell command that starts it (two or more)\n"
    "  --games N             games to play, rounded up to whole rounds (default 20)\n"
    "  --players-per-game K  players in a game (default 2)\n"
    "  --jobs N|auto         games at once (default auto: lockstep games as many as the\n"
    "                        machine's idle CPU and memory take, realtime one a core)\n"
    "  --seed N              the league's seed, which fixes its games (default: drawn)\n"
    "  --ticks N             length of a game (default 300)\n"
    "  --clock MODE          lockstep or realtime (default lockstep)\n"
    "  --pin                 each game and its bots on a core of their own\n"
    "  --bot-memory SIZE     memory of one bot's processes together (default 1GiB)\n"
    "  --bot-processes N     processes and threads of one bot at once (default 64)\n"
    "  --bot-cpus X          the CPU one bot may use, in cores (default 1)\n"
    "  --bot-written SIZE    the size each file a bot writes may reach (default 1GiB)\n"
    "  --bot-linger MS       a bot's time to end once its game is over (default 300)\n"
    "  --cgroups MODE        hold the bots' limits in cgroups: on, off or auto (default)\n"
    "  --sandbox MODE        run each bot in a sandbox (the arena's own, else bwrap)\n"
    "                        that keeps it from the results and the other processes:\n"
    "                        on, off, auto (default) or bwrap\n"
    "                        (0 for a limit: none of that kind; see arena --help)\n"
    "  --bot-uid N           run as root, the bots' user and group id (default 61986)\n"
    "  --no-replays          keep no replay of the games, only their results\n"
    "  --shard I/N           play only the games whose number is I modulo N\n"
    "  --out DIR             the results directory (default league-runs); the report\n"
    "                        page goes to DIR/report.html\n"
    "  --resume DIR          go on with the league in DIR\n"
    "plan: the league's games, fixed by its seed (drawn unless given), cut into N\n"
    "shards in DIR/plan; shard I plays with league run --plan DIR/plan --shard I/N\n"
    "into a results directory of its own (the same one again goes on where it\n"
    "stopped), and league report merges the shards' directories:\n"
    "  --shards N            how many shards (at most the league's games)\n"
    "  --plan DIR            run: the plan that fixes the league, instead of --bot...\n"
    "ab: paired games of A and B until the SPRT accepts H0 (B is no better than\n"
    "elo0) or H1 (B is elo1 better), at the first pair whose LLR is past a bound,\n"
    "or --games is reached (default 2000):\n"
    "  --elo0 E --elo1 E     the hypotheses, in Elo of B over A (default 0 and 10)\n"
    "  --alpha P --beta P    the error rates (default 0.05 each)\n"
    "report: the ratings of the games in the directories DIR..., one league's:\n"
    "  --html FILE           where to write the report page (default: report.html in\n"
    "                        the first DIR)\n"
    "  --lost-by NAME        list only the games NAME lost or crashed in, and write\n"
    "                        no page\n"
    "\n"
    "  --version             the league's version\n"
    "  --help                this text\n";

namespace {

// Takes the value of a flag that is a number or a bot, or the seed or the
// clock; false when `flag` is none of them, with `*ok` untouched.
bool takeLeagueFlag(const std::string& flag, const std::string& value, Flags* flags, bool* ok,
                    std::string* error) {
  LeagueSettings& league = flags->league;
  long long number = 0;
  if (flag == "--jobs") {
    // 0 stands for auto.
    *ok = value == "auto" || wholeFromFlag(kJobsRange, value, &number, error);
    // A bad number is also stored, but parseFlags returns false right after, so the settings are
    // not to be used then.
    flags->run.jobs = value == "auto" ? 0 : static_cast<int>(number);
    // Reworks the message of wholeFromFlag, whose wording it depends on: the 9 characters " (a
    // whole" become " (auto, or a whole", giving "4097 (auto, or a whole number from 1 to 4096)".
    // Were that phrase absent, find would return npos and replace would throw, so the two must
    // change together.
    if (!*ok) error->replace(error->find(" (a whole"), 9, " (auto, or a whole");
    return true;
  }
  // Each row ties a flag to its range and to the setting it fills, so another whole-number flag
  // needs only a row. The pointers lead into the caller's `flags`, which is why the table is built
  // anew on each call.
  const struct {
    const char* flag;
    const WholeRange* range;
    int* into;
  } wholes[] = {{"--games", &kGamesRange, &league.games},
                {"--players-per-game", &kPlayersPerGameRange, &league.players_per_game},
                {"--ticks", &kTicksRange, &league.ticks},
                {"--shards", &kShardsRange, &flags->run.shards}};
  for (const auto& whole : wholes) {
    if (flag != whole.flag) continue;
    *ok = wholeFromFlag(*whole.range, value, &number, error);
    *whole.into = static_cast<int>(number);
    // True means that the flag was recognised, not that its value was good; a bad value is
    // reported through `*ok`. Returning false here would make parseFlags try the run flags and end
    // with "unknown flag".
    return true;
  }
  // The same scheme for real numbers, except that realFromFlag is handed the setting itself and
  // needs no cast on the way.
  const struct {
    const char* flag;
    const RealRange* range;
    double* into;
  } reals[] = {{"--elo0", &kElo0Range, &league.elo0},
               {"--elo1", &kElo1Range, &league.elo1},
               {"--alpha", &kAlphaRange, &league.alpha},
               {"--beta", &kBetaRange, &league.beta}};
  for (const auto& real : reals) {
    if (flag != real.flag) continue;
    *ok = realFromFlag(*real.range, value, real.into, error);
    return true;
  }
  if (flag == "--bot") {
    Bot bot;
    *ok = botFromFlag(value, &bot, error);
    // Bots add up in the order given, while a repeat of another league flag replaces the earlier
    // value. A bot that failed to parse is not added.
    if (*ok) league.bots.push_back(bot);
  } else if (flag == "--seed") {
    *ok = wholeFromFlag(kSeedRange, value, &number, error);
    league.seed = static_cast<std::uint64_t>(number);
    // Lets planLeague tell a given seed from the starting value, so that a seed of 0 would not be
    // mistaken for none.
    flags->has_seed = *ok;
  } else if (flag == "--clock") {
    *ok = checkClock(value, error);
    league.clock = value;
  } else {
    return false;
  }
  return true;
}

// Takes the value of a flag of how the run plays; false when `flag` is none.
bool takeRunFlag(const std::string& flag, const std::string& value, RunSettings* run) {
  // These values are kept as text and not judged here; takePlan, for instance, has the shard
  // parsed only once it knows the plan's shard count.
  if (flag == "--shard") {
    run->shard = value;
  } else if (flag == "--plan") {
    run->plan = value;
  } else if (flag == "--out") {
    run->out = value;
  } else if (flag == "--resume") {
    run->resume = value;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool parseFlags(int argc, char** argv, Flags* flags, std::string* error) {
  // Starts at 2 because argv[0] is the program and argv[1] the command.
  for (int i = 2; i < argc; ++i) {
    const std::string flag = argv[i];
    // Recorded before the flag is known to be valid, so `given` is meaningful only after a
    // successful parse.
    flags->given.insert(flag);
    // The two switches are handled before the value is fetched; otherwise --pin --ticks 5 would
    // swallow --ticks as the value of --pin.
    if (flag == "--pin") {
      flags->run.pin = true;
      continue;
    }
    if (flag == "--no-replays") {
      flags->run.keep_replays = false;
      continue;
    }
    if (i + 1 >= argc) {
      *error = "missing value for " + flag;
      return false;
    }
    // Whatever follows is the value, even if it looks like a flag. Advancing `i` here keeps the
    // loop from reading it again.
    const std::string value = argv[++i];
    // Starts true because takeRunFlag has no way to report a bad value and leaves it alone.
    bool ok = true;
    // The first function that knows the flag ends the search. Only for a bot limit is the message
    // composed here; the league flags have written their own into `error` by the time `ok` is
    // false.
    if (arena::parseConfinementFlag(flag, value, &flags->run.bots, &ok)) {
      if (!ok) *error = "bad value for " + flag + ": " + value;
    } else if (!takeLeagueFlag(flag, value, flags, &ok, error) &&
               !takeRunFlag(flag, value, &flags->run)) {
      *error = "unknown flag " + flag;
      return false;
    }
    if (!ok) return false;
  }
  return true;
}

bool takeLeagueJson(const nlohmann::json& held, Flags* flags, std::string* error) {
  if (!settingsFromJson(held, &flags->league, error)) return false;
  // A league read back already has its seed, even if that is 0, so none may be drawn in its place.
  flags->has_seed = true;
  return true;
}

int checkLeague(const Flags& flags, std::ostream& err) {
  const LeagueSettings& league = flags.league;
  // The sizes are cast to int to compare like with like. With --players-per-game 4 and 3 bots the
  // message asks for at least 4; with one bot and the default of 2 it asks for 2.
  if (league.bots.size() < 2 || static_cast<int>(league.bots.size()) < league.players_per_game) {
    err << "league: give at least " << std::max(2, league.players_per_game)
        << " bots, as --bot NAME=CMD" << kSeeHelp << std::endl;
    return 2;
  }
  if (league.ab && (league.bots.size() != 2 || league.players_per_game != 2)) {
    err << "league: ab plays two bots, A and B, two a game" << kSeeHelp << std::endl;
    return 2;
  }
  // Equal values are refused too, because the test would then have no difference between its
  // hypotheses to decide on. Outside an A/B test the two are not compared.
  if (league.ab && league.elo1 <= league.elo0) {
    err << "league: --elo1 must be above --elo0" << std::endl;
    return 2;
  }
  // league.json and games.jsonl hold them, and JSON is UTF-8.
  for (std::size_t i = 0; i < league.bots.size(); ++i) {
    const Bot& bot = league.bots[i];
    if (!arena::isUtf8(bot.name) || !arena::isUtf8(bot.command)) {
      // The bot is given by its position, counted from 1, since its name may be the part that
      // cannot be read; printable then escapes the bad bytes, as in "bot 2 (b\xff)".
      err << "league: " << arena::printable("bot " + std::to_string(i + 1) + " (" + bot.name +
                                            ") is not UTF-8: give its name and command in UTF-8")
          << std::endl;
      return 2;
    }
  }
  std::map<std::string, int> names;
  for (const Bot& bot : league.bots) {
    // The map starts a new name at 0, so the first bot passes and raises it to 1, and a second of
    // that name finds 1 and is refused.
    if (names[bot.name]++ > 0) {
      err << "league: " << arena::printable("two bots are called " + bot.name) << std::endl;
      return 2;
    }
  }
  std::string error;
  if (!checkRoundSize(league.bots.size(), league.players_per_game, &error)) {
    err << "league: " << arena::printable(error) << std::endl;
    return 2;
  }
  return 0;
}

}  // namespace league
