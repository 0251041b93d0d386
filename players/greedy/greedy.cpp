// The greedy player: joins as "greedy" and steers each turn for the nearest
// cloud it can absorb (players/greedy/greedy_strategy.h).

#include "players/common/sample_player.h"
#include "players/greedy/greedy_strategy.h"

int main() { return kelvanor::players::playGame("greedy", kelvanor::players::chooseGreedyWind); }
