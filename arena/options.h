// The arena's command line.
#ifndef KELVANOR_ARENA_OPTIONS_H_
#define KELVANOR_ARENA_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace arena {

enum class ClockMode { REALTIME, LOCKSTEP };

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
  std::string out = "arena-runs";
  bool help = false;
};

// Parses argv; false with `error` set on a bad flag or value.
bool parseOptions(int argc, const char* const* argv, Options* options, std::string* error);

// The --help text: every flag with its default.
std::string usage();

}  // namespace arena

#endif  // KELVANOR_ARENA_OPTIONS_H_
