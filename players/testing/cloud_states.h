// Clouds of a sample player's state, written the short way for the tests
// of the players' strategies.
#ifndef KELVANOR_PLAYERS_TESTING_CLOUD_STATES_H_
#define KELVANOR_PLAYERS_TESTING_CLOUD_STATES_H_

#include "players/common/game_state.h"

namespace kelvanor {
namespace players {

inline CloudState storm(double x, double y, double vx, double vy, double vapour) {
  return {CloudKind::THUNDERSTORM, x, y, vx, vy, vapour};
}

inline CloudState rain(double x, double y, double vx, double vy, double vapour) {
  return {CloudKind::RAINCLOUD, x, y, vx, vy, vapour};
}

}  // namespace players
}  // namespace kelvanor

#endif  // KELVANOR_PLAYERS_TESTING_CLOUD_STATES_H_
