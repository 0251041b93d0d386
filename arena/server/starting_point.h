// Where a game starts: a seed and the rules of the flags, or, with --from,
// the world at a tick of a replay, with the seed, the rules and the folder
// that follow from it. The starting point owns the restored game; it reads
// the options and writes nothing into them.
//
// Single-threaded.
#ifndef KELVANOR_ARENA_SERVER_STARTING_POINT_H_
#define KELVANOR_ARENA_SERVER_STARTING_POINT_H_

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "arena/common/run_folder.h"
#include "arena/game/referee.h"
#include "arena/game/simulation.h"
#include "arena/replay/replay_restore.h"
#include "arena/server/options.h"

namespace arena {

struct StartingPoint {
  std::uint64_t seed = 0;
  Rules rules;
  RunFolder folder;  // where the game's files go
  std::unique_ptr<RestoredGame> restored;  // with --from: the world to start in
  // The flags as the limits that follow from the game see them (the
  // states' bound, what a tick may weigh): with --from, the ticks and the
  // clouds there can be are the replay's.
  Options sized;

  // The tick the game starts at.
  int firstTick() const { return restored ? restored->tick : 0; }
  // The referee of `players`, numbered in order, in the world seeded or
  // restored here.
  std::unique_ptr<Referee> referee(const std::vector<Referee::Entrant>& players,
                                   int max_commands) const;
  // For the replay's header: the replay and the tick started from, or null.
  nlohmann::json from() const;
};

// The starting point of a game of `expected` players. Returns 0 with
// `*point` set, or the exit status, with the reason on `err`, when the
// replay cannot be had or does not fit the players.
int findStartingPoint(const Options& options, int expected, std::ostream& err,
                      StartingPoint* point);

}  // namespace arena

#endif  // KELVANOR_ARENA_SERVER_STARTING_POINT_H_
