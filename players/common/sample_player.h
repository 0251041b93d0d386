// The turn loop every C++ sample player shares: join, then ask for the state,
// answer it with a wind or with nothing, and pause in a realtime game, until
// the game is over.
#ifndef KELVANOR_PLAYERS_COMMON_SAMPLE_PLAYER_H_
#define KELVANOR_PLAYERS_COMMON_SAMPLE_PLAYER_H_

#include <cstdint>
#include <optional>

#include "players/common/game_state.h"
#include "players/common/sketch.h"

namespace kelvanor {
namespace players {

// The pause between turns in a realtime game, where a turn's state is the
// world of the moment and a tick lasts 100 ms: about one state a tick.
constexpr std::int32_t kTurnPauseMilliseconds = 100;
// The variable in which the arena tells the bots it starts the game's clock
// (arena/RULES.md, "Clocks").
constexpr char kClockVariable[] = "KELVANOR_CLOCK";

// The pause between turns for the clock `clock` names (the variable's value;
// null when it is not set): none in lockstep, where the world waits for
// every player's turn, so that a pause would only make the game longer;
// kTurnPauseMilliseconds for anything else, a realtime game or an arena
// that does not say.
std::int32_t turnPauseFor(const char* clock);

// A player's rule: the wind to send for a state, or none.
using ChooseWind = std::optional<Wind> (*)(const GameState& state);
// The same, drawing what it thinks into `sketch`, which the player prints
// before it sends the wind.
using ChooseAndDraw = std::optional<Wind> (*)(const GameState& state, Sketch* sketch);

// Connects to the server on this machine, joins as `name` and plays until
// "GAME_OVER" or until the link closes. Prints the server's first line and
// the "GAME_OVER" line. Returns the process's exit status: 0 once it has
// played, 1 when it could not connect.
int playGame(const char* name, ChooseWind choose);
int playGame(const char* name, ChooseAndDraw choose);

}  // namespace players
}  // namespace kelvanor

#endif  // KELVANOR_PLAYERS_COMMON_SAMPLE_PLAYER_H_
