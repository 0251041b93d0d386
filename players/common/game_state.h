// What a sample player knows of the game: one state as the server sent it.
//
// Plain values, copied freely; the clouds are in the order of the state's
// lines, so `own` indexes them as the server's "YOU" line does.
#ifndef KELVANOR_PLAYERS_COMMON_GAME_STATE_H_
#define KELVANOR_PLAYERS_COMMON_GAME_STATE_H_

#include <cstdint>
#include <vector>

namespace kelvanor {
namespace players {

enum class CloudKind { THUNDERSTORM, RAINCLOUD };

struct CloudState {
  CloudKind kind = CloudKind::RAINCLOUD;
  double x = 0;
  double y = 0;
  double vx = 0;
  double vy = 0;
  double vapour = 0;
};

constexpr std::int32_t kNoOwnCloud = -1;

struct GameState {
  std::int64_t tick = 0;
  // The place of the own cloud in `clouds`, or kNoOwnCloud.
  std::int32_t own = kNoOwnCloud;
  std::vector<CloudState> clouds;

  // The own cloud, or null when the state has none. The pointer is valid
  // while `clouds` is unchanged.
  const CloudState* ownCloud() const {
    if (own < 0 || static_cast<std::size_t>(own) >= clouds.size()) return nullptr;
    return &clouds[static_cast<std::size_t>(own)];
  }
};

// "GAME_OVER rank r of n".
struct GameOver {
  std::int32_t rank = 0;
  std::int32_t players = 0;
};

// A velocity change to ask for with "WIND dx dy".
struct Wind {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
};

}  // namespace players
}  // namespace kelvanor

#endif  // KELVANOR_PLAYERS_COMMON_GAME_STATE_H_
