#include "players/common/sample_player.h"

#include <gtest/gtest.h>

namespace kelvanor {
namespace players {
namespace {

// The pacing of the sample players by the clock the arena names.
TEST(TurnPauseTest, NoPauseInLockstepAndTheRealtimePauseOtherwise) {
  const struct {
    const char* clock;  // the variable's value; null when it is not set
    std::int32_t pause_ms;
  } cases[] = {
      {"lockstep", 0},
      {"realtime", kTurnPauseMilliseconds},
      {nullptr, kTurnPauseMilliseconds},  // an arena that does not say
      {"", kTurnPauseMilliseconds},
      {"LOCKSTEP", kTurnPauseMilliseconds},  // the arena's words are exact
      {"lockstep ", kTurnPauseMilliseconds},
      {"lock", kTurnPauseMilliseconds},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.clock == nullptr ? "(not set)" : row.clock);
    EXPECT_EQ(turnPauseFor(row.clock), row.pause_ms);
  }
}

}  // namespace
}  // namespace players
}  // namespace kelvanor
