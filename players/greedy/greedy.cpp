// The greedy player: joins as "greedy" and steers each turn for the nearest
// cloud it can absorb (players/greedy/greedy_strategy.h), drawing its target,
// where it means to meet it and its change of velocity every turn.

#include "players/common/sample_player.h"
#include "players/greedy/greedy_strategy.h"

namespace {

std::optional<kelvanor::players::Wind> chooseAndDraw(const kelvanor::players::GameState& state,
                                                     kelvanor::players::Sketch* sketch) {
  return kelvanor::players::chooseGreedyWind(state, sketch);
}

}  // namespace

int main() { return kelvanor::players::playGame("greedy", chooseAndDraw); }
