// The arena's command line.
#ifndef KELVANOR_ARENA_SERVER_OPTIONS_H_
#define KELVANOR_ARENA_SERVER_OPTIONS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "arena/bots/bot_confinement.h"
#include "arena/common/whole_number.h"

namespace arena {

enum class ClockMode { REALTIME, LOCKSTEP };

// Where the arena plays: AUTO, in a network of its own when every player is
// a bot it starts and the system allows it, else on the machine's; OWN, in
// one of its own or not at all; MACHINE, on the machine's network.
enum class NetworkMode { AUTO, OWN, MACHINE };

struct Options {
  bool has_seed = false;
  std::uint64_t seed = 0;
  std::string host = "127.0.0.1";
  std::uint16_t port = 1986;
  ClockMode clock = ClockMode::REALTIME;
  int rate = 10;               // ticks per second in realtime
  int turn_timeout_ms = 1000;  // lockstep: the longest wait for a player's turn
  int ticks = 300;
  int rainclouds = 30;
  int width = 800;  // the plane, in the units of the positions
  int height = 600;
  std::vector<std::string> bots;  // shell commands, one player each
  int wait = 0;                   // players started by hand
  int join_timeout_ms = 10000;
  // True (the arena's command line): a bot that ends, or is ended, before it
  // joins ends the run with status 1. False (a league's game): its place is
  // given up and the game goes on without it, which the league counts as
  // that bot's crash.
  bool bots_must_join = false;
  NetworkMode network = NetworkMode::AUTO;
  int max_unnamed = 64;        // connections that have not sent NAME yet
  int name_timeout_ms = 5000;  // longest wait for a connection's NAME
  int max_commands = 32;       // commands of one player in one tick
  std::uint64_t max_output_bytes = 4194304;  // of one bot's output kept per game
  // Of a bot's output kept as lines in the replay, in one tick and in a game.
  std::size_t replay_output_tick_bytes = 4096;
  std::uint64_t replay_output_game_bytes = 262144;
  std::string out = "arena-runs";
  bool keep_replay = true;  // false: no replay file and no viewer page
  int live_port = -1;       // the live view's port on 127.0.0.1 (0: any free one), -1: none
  int keyframe_every = 10;  // ticks in a replay segment (the replay's default)
  // What each bot may use (0: no limit of that kind), how it is held, how
  // long it may live once asked to end, and the folders no bot sees besides
  // the game's and --out.
  BotConfinement::Settings confinement;
  std::string from;    // a replay to start from, or empty for a new world
  int from_tick = 0;   // with `from`: the tick of it to start from
  bool help = false;
  bool version = false;
};

// Parses argv; false with `error` set on a bad flag or value, or on a world
// the arena cannot serve (too many clouds, or too many for the plane).
bool parseOptions(int argc, const char* const* argv, Options* options, std::string* error);

// The --help text: every flag with its default.
std::string usage();

// Why the arena plays on the machine's network with `options` ("--wait N",
// "--live", "--host", "--network machine"), or empty when it may have a
// network of its own: every player is a bot it starts.
std::string machineNetworkNeed(const Options& options);

// An upper bound of the bytes of one state of the world `options` describe,
// at any tick (see kStateLineBytes in arena/game/protocol.h).
std::size_t largestStateBytes(const Options& options);

// A player that has not taken this many bytes of what it was sent is
// dropped: 1 MiB, or two whole states when that is more, so that a player
// reading along is never dropped for the size of the world.
std::size_t backlogLimit(const Options& options);

}  // namespace arena

#endif  // KELVANOR_ARENA_SERVER_OPTIONS_H_
