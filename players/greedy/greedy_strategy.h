// The greedy player's rule: steer for the nearest cloud it can absorb.
//
// A cloud can be absorbed when its vapour is below the own vapour by more
// than the cost of the wind that sets the course to meet it, plus a safety
// margin. Pure functions of one state; no I/O.
#ifndef KELVANOR_PLAYERS_GREEDY_GREEDY_STRATEGY_H_
#define KELVANOR_PLAYERS_GREEDY_GREEDY_STRATEGY_H_

#include <cstdint>
#include <optional>

#include "players/common/game_state.h"
#include "players/common/sketch.h"

namespace kelvanor {
namespace players {

// The speed the own cloud sets out at toward a target, in the world's units
// per unit of game time.
constexpr double kCruiseSpeed = 30;
// Vapour kept in hand beyond the wind's cost.
constexpr double kSafetyMargin = 10;
// A smaller course correction is not worth its cost.
constexpr double kSmallestChange = 3;

// The time at which a cloud at `(tx, ty)` moving at `(tvx, tvy)` is met by
// one that starts now from `(x, y)` at `speed`, the earliest when there is
// one; -1 when it cannot be met (or the two are at the same place).
double meetingTime(double x, double y, double tx, double ty, double tvx, double tvy, double speed);

// The velocity that meets a cloud at `(tx, ty)` moving at `(tvx, tvy)`,
// starting now from `(x, y)` at `speed`: the earliest meeting point when
// there is one, else straight at where the cloud is now. (0, 0) when the two
// are at the same place.
void interceptVelocity(double x, double y, double tx, double ty, double tvx, double tvy,
                       double speed, double* vx, double* vy);

// Rounds a velocity change to the integers of "WIND dx dy", saturating at
// +-kWindLimit; 0 for a value that is not finite.
constexpr std::int32_t kWindLimit = 1000;
std::int32_t windComponent(double value);

// The cost of a wind, as the server charges it: 2 * sqrt(dx² + dy²).
double windCost(const Wind& wind);

// The wind toward the nearest cloud the own cloud can absorb, or none: when
// the state has no own cloud, no cloud qualifies, the own cloud already
// overlaps its target, or the course is already close enough.
std::optional<Wind> chooseGreedyWind(const GameState& state);
// The same, with what it thinks drawn into `sketch` (when not null): a mark
// on its target, the point where it means to meet it and, when it steers,
// the change of velocity as an arrow.
std::optional<Wind> chooseGreedyWind(const GameState& state, Sketch* sketch);

}  // namespace players
}  // namespace kelvanor

#endif  // KELVANOR_PLAYERS_GREEDY_GREEDY_STRATEGY_H_
