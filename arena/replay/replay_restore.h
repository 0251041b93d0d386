// The world as it stood at a tick of a replay, for starting a new game from
// there: made by playing the recorded game again from its seed, every WIND
// of the record applied in order and every departure taken over, the
// world's generator carried along, and each tick checked against the
// record. The restored game owns its world; single-threaded.
#ifndef KELVANOR_ARENA_REPLAY_REPLAY_RESTORE_H_
#define KELVANOR_ARENA_REPLAY_REPLAY_RESTORE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "arena/game/simulation.h"

namespace arena {

// A replay's game that started from a tick of another goes back that many
// replays at most.
constexpr int kMaxRestoreDepth = 16;

struct RestoredPlayer {
  int number = 0;  // as in the replay: the order of joining
  std::string name;
  int cloud_id = -1;
  std::string bot;  // the command that started it, or empty
  bool in = true;   // its cloud is there and its own at the tick
};

struct RestoredGame {
  std::string replay;  // the path it was restored from
  int tick = 0;
  std::uint64_t seed = 0;
  std::string clock;  // the original game's, "lockstep" or "realtime"
  Rules rules;
  std::unique_ptr<Simulation> world;  // at `tick`, its generator where the game left it
  std::vector<RestoredPlayer> players;
};

// The game of the replay at `path` as it stood at tick `tick`. Null with
// `error` saying why when the file is no replay the reader takes (cut
// short, of an unknown format), holds no such tick, or does not repeat
// (another version of the rules, or damaged).
std::unique_ptr<RestoredGame> restoreGame(const std::string& path, int tick, std::string* error);

}  // namespace arena

#endif  // KELVANOR_ARENA_REPLAY_REPLAY_RESTORE_H_
