// The idle player: joins as "idle", asks for every state and never steers.
// It is the floor any player should beat.

#include <optional>

#include "players/common/game_state.h"
#include "players/common/sample_player.h"

namespace {

std::optional<kelvanor::players::Wind> neverSteer(const kelvanor::players::GameState&) {
  return std::nullopt;
}

}  // namespace

int main() { return kelvanor::players::playGame("idle", neverSteer); }
