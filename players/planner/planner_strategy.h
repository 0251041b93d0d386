// The planner's rule: each turn it plays candidate courses ahead with the
// arena's own simulation (arena/game/simulation.h) and steers on the one that
// brings in the most vapour per unit of game time, less what the dangers on
// it could cost (players/planner/README.md).
//
// A Planner owns its options and remembers the last tick it acted on, so
// that it acts once per tick; single-threaded, no I/O.
#ifndef KELVANOR_PLAYERS_PLANNER_PLANNER_STRATEGY_H_
#define KELVANOR_PLAYERS_PLANNER_PLANNER_STRATEGY_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "players/common/game_state.h"
#include "players/common/sketch.h"
#include "players/planner/planner_options.h"

namespace kelvanor {
namespace players {

// One candidate course and what it was found to be worth.
struct Course {
  enum Kind { KEEP, INTERCEPT, FLIGHT };
  Kind kind = KEEP;
  Wind wind;
  // The place in the state of the cloud it is aimed at (INTERCEPT), flees
  // (FLIGHT) or, keeping its course, first absorbs in the prediction (KEEP;
  // -1 for none).
  int cloud = -1;
  double meet_x = 0, meet_y = 0;  // where it means to meet its target
  double rate = 0;                // vapour kept per unit of game time
  double danger = 0;              // the charge of its dangers, in the same units
  int danger_cloud = -1;          // the place of the danger that costs it most, or -1
  double danger_time = 0;         // when that one could meet it, units of game time

  double score() const { return rate - danger; }
};

// Whether the planner acts on `state` at all: it has an own cloud, at most
// arena::kMaxClouds clouds, a tick from 0 on, and every number finite and
// in the range a game can reach. Any other state is a turn to drift.
bool playableState(const GameState& state);

class Planner {
 public:
  explicit Planner(const PlannerOptions& options) : options_(options) {}

  // Every course weighed for `state`, the best first (KEEP among them);
  // empty when the state is not playable or the game's last tick is past.
  std::vector<Course> weighCourses(const GameState& state) const;

  // The wind of the best course, or none: when it keeps the course, its
  // change is below the smallest one sent, the state is not playable or its
  // tick was acted on already. Draws the plan into `sketch` (when not
  // null): the target, the meeting point, the dangers and the wind.
  std::optional<Wind> choose(const GameState& state, Sketch* sketch);

 private:
  PlannerOptions options_;
  std::int64_t last_tick_ = -1;
};

}  // namespace players
}  // namespace kelvanor

#endif  // KELVANOR_PLAYERS_PLANNER_PLANNER_STRATEGY_H_
