/*
 * Turns the command line into an Options and refuses worlds and networks that the flags cannot
 * describe together. parseOptions reads the arguments in one pass and stores values as it goes,
 * but leaves rules that span several flags until the loop is over, because flags may come in any
 * order. The world and network checks then look only at the filled Options, not at argv. Players
 * count as clouds throughout: the same sum decides whether a world fits and how many bytes one of
 * its states may take.
 */
#include "arena/server/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "arena/game/protocol.h"
#include "arena/game/simulation.h"
#include "arena/replay/replay.h"

namespace arena {


namespace {

// A seed may use all 64 bits, more than the signed long long that parseWholeNumber fills, so it
// has a parser of its own. *seed is written only on success.
bool parseSeed(const std::string& text, std::uint64_t* seed) {
  // strtoull takes a minus sign and wraps the number, so "-1" would come out as
  // 18446744073709551615; it is refused before the call. Empty text needs its own test as well:
  // strtoull returns 0 for it and leaves end on the terminating zero, which looks like a good
  // parse.
  if (text.empty() || text[0] == '-') return false;
  char* end = nullptr;
  // strtoull sets errno on overflow but never clears it, so a value left by an earlier call would
  // pass for a failure of this one.
  errno = 0;
  const unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
  // errno catches numbers past 64 bits, such as 18446744073709551616. end stands on the first
  // character that was not used, so "12x" stops at the x and is refused instead of being read as
  // 12.
  if (errno != 0 || *end != '\0') return false;
  *seed = parsed;
  return true;
}

// The players the options bring: the bots and the ones waited for.
long long playerCount(const Options& options) {
  // size() is unsigned, so it is cast before the addition to keep the whole sum signed and 64 bits
  // wide.
  return static_cast<long long>(options.bots.size()) + options.wait;
}

// "--rainclouds N", with the players when there are any: both count.
std::string cloudsAsked(const Options& options) {
  std::string text = "--rainclouds " + std::to_string(options.rainclouds);
  const long long players = playerCount(options);
  // With no players the phrase is left out. One player and 120 clouds give "--rainclouds 120 with
  // 1 player", two players and 19999 clouds "--rainclouds 19999 with 2 players".
  if (players > 0) {
    text += " with " + std::to_string(players) + (players == 1 ? " player" : " players");
  }
  return text;
}

// Whether the arena can serve the world of `options`; the flags are each in
// their ranges already.
bool checkWorld(const Options& options, std::string* error) {
  // A player takes up one cloud of the limits, just as a neutral one does.
  const long long clouds = options.rainclouds + playerCount(options);
  // This limit holds for any plane and is tested first, so a world that breaks both, such as 30000
  // clouds on 800 x 600, is told about this one.
  if (clouds > kMaxClouds) {
    *error = cloudsAsked(options) + " is more than the arena serves: at most " +
             std::to_string(kMaxClouds) + " clouds, players included";
    return false;
  }
  // The cast comes before the product because 1000000 x 1000000, the largest plane the flags
  // allow, does not fit a 32-bit int. The division rounds down: at 4000 square units per cloud,
  // 800 x 600 holds 120 clouds, and 199 x 600 holds 29 although the quotient is 29.85.
  const long long room = static_cast<long long>(options.width) * options.height / kAreaPerCloud;
  if (clouds > room) {
    *error = cloudsAsked(options) + " does not fit a plane of " + std::to_string(options.width) +
             " x " + std::to_string(options.height) + ": it holds at most " + std::to_string(room) +
             " clouds, players included (one per " + std::to_string(kAreaPerCloud) +
             " square units)";
    return false;
  }
  return true;
}

// --network's value.
bool parseNetwork(const std::string& text, NetworkMode* mode) {
  // A new mode needs a row here to be accepted, and a mention in usage(), whose text is written by
  // hand.
  const struct {
    const char* name;
    NetworkMode mode;
  } modes[] = {
      {"auto", NetworkMode::AUTO}, {"own", NetworkMode::OWN}, {"machine", NetworkMode::MACHINE}};
  for (const auto& entry : modes) {
    // The whole name must match, case included, so "OWN" is refused. Without a match *mode keeps
    // the value it had.
    if (text != entry.name) continue;
    *mode = entry.mode;
    return true;
  }
  return false;
}

// Whether a network of its own can go with the other flags.
bool checkNetwork(const Options& options, std::string* error) {
  // When the mode is OWN, the need can only be --wait, --live or --host, since the "--network
  // machine" answer requires the other mode. AUTO and MACHINE pass here whatever the need is: only
  // a demand for an own network can conflict with it.
  const std::string need = machineNetworkNeed(options);
  if (options.network != NetworkMode::OWN || need.empty()) return true;
  *error = "--network own cannot go with " + need + ": " +
           (need == "--live" ? "a browser could not reach the live view's page"
                             : "no player outside the arena could reach it");
  return false;
}

}  // namespace

// The tests run in a fixed order and the first reason found is returned, so "--live 0 --wait 2"
// gives just "--wait 2". checkNetwork puts this text into its error and compares it with "--live",
// so the wording of that answer must change in both places together.
std::string machineNetworkNeed(const Options& options) {
  if (options.network == NetworkMode::MACHINE) return "--network machine";
  if (options.wait > 0) return "--wait " + std::to_string(options.wait);
  // Port 0 asks for any free port and is a live view too; -1 is the value for none.
  if (options.live_port >= 0) return "--live";
  // Only the loopback device is up in a network of the arena's own.
  if (options.host.rfind("127.", 0) != 0) return "--host " + options.host;
  return "";
}

// Adds the fixed head to one line of the greatest length for each cloud, players included. With
// the default options that is the head and 30 lines.
std::size_t largestStateBytes(const Options& options) {
  // parseOptions lets no negative count through, but an Options can also be filled directly.
  // Without the floor at 0, a negative sum cast to size_t would become an enormous size.
  const long long clouds = std::max(0LL, options.rainclouds + playerCount(options));
  return kStateHeadBytes + kStateLineBytes * static_cast<std::size_t>(clouds);
}

std::size_t backlogLimit(const Options& options) {
  // For the default world the minimum decides, as two states of 30 clouds are far smaller. Near
  // 20000 clouds the doubled state is the larger one and the limit grows with the world.
  return std::max(kMinBacklogBytes, 2 * largestStateBytes(options));
}

// The defaults in this text are typed in, not taken from Options, so a changed default must be
// changed here as well. The tests compare some of these lines literally, line breaks and
// indentation included.
std::string usage() {
  return "usage: arena [flags]\n"
         "       arena dump REPLAY [--tick N | --ticks A-B]   (arena dump --help)\n"
         "       arena compare A.jsonl.gz B.jsonl.gz [--json]  (arena compare --help)\n"
         "A local game server for kelvanor players on TCP (127.0.0.1:1986 by default).\n"
         "\n"
         "  --seed N           seed of every random draw (default: drawn and printed)\n"
         "  --host ADDR        address to listen on (default 127.0.0.1)\n"
         "  --port N           port to listen on (default 1986)\n"
         "  --clock MODE       realtime or lockstep (default realtime)\n"
         "  --rate N           ticks per second in realtime (default 10)\n"
         "  --turn-timeout MS  lockstep: longest wait for a player's turn (default 1000)\n"
         "  --ticks N          length of the game in ticks (default 300)\n"
         "  --rainclouds N     neutral clouds at the start (default 30)\n"
         "  --width N          width of the plane (default 800)\n"
         "  --height N         height of the plane (default 600)\n"
         "  --bot CMD          start a player with this command, through /bin/sh -c (cmd.exe /c\n"
         "                     on Windows); repeatable (default none)\n"
         "  --wait N           also wait for N players started by hand (default 0)\n"
         "  --network MODE     where the game is played: own, a network of its own with\n"
         "                     only the loopback device, which no program but the bots can\n"
         "                     join; machine, the machine's, which anything on it can join;\n"
         "                     or auto: its own when every player is a --bot (no --wait,\n"
         "                     --live or --host other than 127.x) and the system allows it,\n"
         "                     else the machine's (default auto)\n"
         "  --join-timeout MS  longest wait for each bot, and for the players by hand, to join;\n"
         "                     a bot that ends or is ended before it joins ends the run\n"
         "                     with status 1 (default 10000)\n"
         "  --max-unnamed N    connections allowed to wait for their NAME at once (default 64)\n"
         "  --name-timeout MS  longest wait for a connection's NAME (default 5000)\n"
         "  --max-commands N   commands besides GET_STATE one player may send in a tick\n"
         "                     (default 32)\n"
         "  --max-output BYTES output of one bot kept in its log per game; the rest is\n"
         "                     counted and dropped (default 4194304)\n"
         "  --replay-output-tick BYTES\n"
         "                     a bot's output kept as lines in the replay in one tick;\n"
         "                     the rest is counted and cut (default 4096)\n"
         "  --replay-output-game BYTES\n"
         "                     the same in a whole game (default 262144)\n"
         "  --bot-memory SIZE  memory of all of one bot's processes together, as bytes or\n"
         "                     with KiB, MiB or GiB; 0 for no limit (default 1GiB)\n"
         "  --bot-processes N  processes and threads of one bot at once; 0 for no limit\n"
         "                     (default 64)\n"
         "  --bot-cpus X       the CPU one bot may use, in cores (0.5: half of one); 0 for\n"
         "                     no limit (default 1)\n"
         "  --bot-written SIZE the size each file a bot writes may reach (default 1GiB)\n"
         "  --bot-linger MS    a bot's time to end once the game is over, before it is\n"
         "                     killed (default 300)\n"
         "  --cgroups MODE     hold the bots' memory, processes and CPU in cgroups: on, off,\n"
         "                     or auto (when the system lets the arena make them, else the\n"
         "                     memory by setrlimit; default auto)\n"
         "  --sandbox MODE     run each bot in a sandbox (the arena's own, else bwrap)\n"
         "                     that shows it the system read-only, its folder and what its\n"
         "                     command names, never the user's files, the games or the\n"
         "                     other processes: on, off, auto (when one is there and\n"
         "                     works; default) or bwrap\n"
         "  --bot-uid N        run as root, the user and group id of the sandboxed bots\n"
         "                     (default 61986; never root)\n"
         "  --out DIR          folder for replays and logs (default arena-runs)\n"
         "  --no-replay        write no replay and no viewer page, only the results\n"
         "  --live PORT        serve a live view of the game at http://127.0.0.1:PORT/ (0: a free\n"
         "                     port, printed) that every page opened follows (default off)\n"
         "  --keyframe-every K every K-th tick of the replay holds every cloud, the ticks\n"
         "                     between only what changed; a viewer seeks by decoding one\n"
         "                     keyframe and at most K - 1 changes (default 10)\n"
         "  --from REPLAY      start from a tick of this replay (format 1 or 2): its world,\n"
         "                     rules, seed and random state as they stood then, players\n"
         "                     from --bot and --wait as many as it had (default none: a new\n"
         "                     world; --seed, --ticks, --rainclouds, --width and --height\n"
         "                     then come from the replay)\n"
         "  --tick N           with --from: the tick to start from (default 0)\n"
         "  --version          the arena's version\n"
         "  --help             this text\n";
}

// Only fields whose flags appear are written; the others keep what the caller passed in, normally
// the defaults. On failure *options may be partly filled and should not be used, and on success
// *error is left untouched. A repeated flag overwrites its earlier value, except --bot, which adds
// another player.
bool parseOptions(int argc, const char* const* argv, Options* options, std::string* error) {
  std::vector<std::string> world_flags;  // flags that a replay to start from decides
  bool has_tick = false;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    // Flags without a value are handled before a value is fetched, otherwise "--no-replay
    // --version" would take "--version" as a value. --help does not end the parse: a bad flag
    // after it still makes the call fail.
    if (flag == "--help" || flag == "-h") {
      options->help = true;
      continue;
    }
    if (flag == "--version") {
      options->version = true;
      continue;
    }
    if (flag == "--no-replay") {
      options->keep_replay = false;
      continue;
    }
    // rfind with position 0 matches only at the start, so this asks whether the argument begins
    // with "--".
    if (flag.rfind("--", 0) != 0) {
      *error = "unknown argument " + flag;
      return false;
    }
    // This comes before the flag is recognised, so an unknown flag in last place is reported as
    // missing its value.
    if (i + 1 >= argc) {
      *error = "missing value for " + flag;
      return false;
    }
    // The next argument is taken as the value whatever it looks like, so "--port -1" reaches the
    // range check and fails there.
    const std::string value = argv[++i];
    long long number = 0;
    // Branches report a bad value through ok, and the message is made in one place below. A flag
    // that no branch knows goes to parseConfinementFlag, whose return value says whether the flag
    // is one of its own and whose last argument says whether the value was good.
    bool ok = true;
    if (flag == "--seed") {
      ok = parseSeed(value, &options->seed);
      // 0 is a valid seed and also the default, so has_seed is what tells a given seed from none.
      options->has_seed = ok;
    } else if (flag == "--host") {
      options->host = value;
    } else if (flag == "--port") {
      // The bounds are inclusive, and they are what makes the narrowing cast on the next line keep
      // the number: 65535 is the most a uint16_t holds. The same goes for the int fields below, so
      // a wider range needs a look at the field's type.
      ok = parseWholeNumber(value, 0, 65535, &number);
      options->port = static_cast<std::uint16_t>(number);
    } else if (flag == "--clock") {
      ok = value == "realtime" || value == "lockstep";
      // A bad value writes REALTIME here, which does no harm because ok is false and the parse
      // fails.
      options->clock = value == "lockstep" ? ClockMode::LOCKSTEP : ClockMode::REALTIME;
    } else if (flag == "--rate") {
      ok = parseWholeNumber(value, 1, 1000, &number);
      options->rate = static_cast<int>(number);
    } else if (flag == "--turn-timeout") {
      ok = parseWholeNumber(value, 1, 3600000, &number);
      options->turn_timeout_ms = static_cast<int>(number);
    } else if (flag == "--ticks") {
      ok = parseWholeNumber(value, 1, 100000000, &number);
      options->ticks = static_cast<int>(number);
    } else if (flag == "--rainclouds") {
      ok = parseWholeNumber(value, 0, 1000000, &number);
      options->rainclouds = static_cast<int>(number);
    } else if (flag == "--width") {
      ok = parseWholeNumber(value, 100, 1000000, &number);
      options->width = static_cast<int>(number);
    } else if (flag == "--height") {
      ok = parseWholeNumber(value, 100, 1000000, &number);
      options->height = static_cast<int>(number);
    } else if (flag == "--bot") {
      options->bots.push_back(value);
    } else if (flag == "--wait") {
      ok = parseWholeNumber(value, 0, 1000, &number);
      options->wait = static_cast<int>(number);
    } else if (flag == "--network") {
      ok = parseNetwork(value, &options->network);
    } else if (flag == "--join-timeout") {
      ok = parseWholeNumber(value, 1, 3600000, &number);
      options->join_timeout_ms = static_cast<int>(number);
    } else if (flag == "--max-unnamed") {
      ok = parseWholeNumber(value, 1, 100000, &number);
      options->max_unnamed = static_cast<int>(number);
    } else if (flag == "--name-timeout") {
      ok = parseWholeNumber(value, 1, 3600000, &number);
      options->name_timeout_ms = static_cast<int>(number);
    } else if (flag == "--max-commands") {
      ok = parseWholeNumber(value, 1, 100000, &number);
      options->max_commands = static_cast<int>(number);
    } else if (flag == "--live") {
      ok = parseWholeNumber(value, 0, 65535, &number);
      options->live_port = ok ? static_cast<int>(number) : -1;
    } else if (flag == "--max-output") {
      // The shift is done on a long long because 40 places are more than a 32-bit int has. The
      // largest value accepted is 1099511627776.
      ok = parseWholeNumber(value, 0, 1LL << 40, &number);
      options->max_output_bytes = static_cast<std::uint64_t>(number);
    } else if (flag == "--keyframe-every") {
      ok = parseWholeNumber(value, 1, kMaxKeyframeEvery, &number);
      options->keyframe_every = static_cast<int>(number);
    } else if (flag == "--replay-output-tick") {
      ok = parseWholeNumber(value, 0, 1LL << 30, &number);
      options->replay_output_tick_bytes = static_cast<std::size_t>(number);
    } else if (flag == "--replay-output-game") {
      ok = parseWholeNumber(value, 0, 1LL << 40, &number);
      options->replay_output_game_bytes = static_cast<std::uint64_t>(number);
    } else if (flag == "--out") {
      options->out = value;
    } else if (flag == "--from") {
      // An empty name is refused because an empty `from` stands for a new world.
      ok = !value.empty();
      options->from = value;
    } else if (flag == "--tick") {
      ok = parseWholeNumber(value, 0, 100000000, &number);
      options->from_tick = static_cast<int>(number);
      // from_tick is 0 by default, so "--tick 0" without --from could not be noticed from the
      // field alone.
      has_tick = true;
    } else if (!parseConfinementFlag(flag, value, &options->confinement, &ok)) {
      *error = "unknown flag " + flag;
      return false;
    }
    if (!ok) {
      *error = "bad value for " + flag + ": " + value;
      return false;
    }
    // The flag is only noted here. Judging it now would miss "--ticks 40 --from r.jsonl.gz", where
    // --from comes later.
    if (flag == "--seed" || flag == "--ticks" || flag == "--rainclouds" || flag == "--width" ||
        flag == "--height") {
      world_flags.push_back(flag);
    }
  }
  if (has_tick && options->from.empty()) {
    *error = "--tick needs --from REPLAY, the replay to start from";
    return false;
  }
  // front() is the first such flag on the command line: with "--width 900 --seed 4" the error
  // names --width.
  if (!options->from.empty() && !world_flags.empty()) {
    *error = world_flags.front() + " cannot go with --from: the world, its rules and its seed " +
             "come from the replay";
    return false;
  }
  // The clouds and the network depend on several flags, so they are checked
  // once all are read.
  return checkWorld(*options, error) && checkNetwork(*options, error);
}

}  // namespace arena
