/*
 * Joins the game server and plays it turn by turn, with the player's rule passed in as a callable.
 * Both entry points feed one loop, which first waits for the start line. Each turn is then one
 * request, its whole reply, the rule's drawings and at most one wind.
 */
#include "players/common/sample_player.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>

#include "players/common/server_link.h"
#include "players/common/state_parser.h"

namespace kelvanor {
namespace players {
namespace {

int playTurns(const char* name,
              const std::function<std::optional<Wind>(const GameState&, Sketch*)>& choose) {
  ServerLink link;
  if (!link.connect(kServerHost, kServerPort)) return 1;

  link.send(std::string("NAME ") + name + "\n");
  std::string line;
  bool first = true;
  bool started = false;
  while (!started && link.readLine(&line)) {
    if (first) std::cout << line << '\n' << std::flush;
    first = false;
    started = line == "START";
  }
  // A link that closes before the start still exits with 0; only a failed connect gives 1.
  if (!started) return 0;

  const std::int32_t pause = turnPauseFor(std::getenv(kClockVariable));
  TurnReader reader;
  while (link.send("GET_STATE\n")) {
    TurnReply reply = link.readTurn(reader);
    if (reply == TurnReply::GAME_OVER) {
      std::cout << "GAME_OVER rank " << reader.gameOver().rank << " of "
                << reader.gameOver().players << '\n'
                << std::flush;
      break;
    }
    // INCOMPLETE here means the link failed, so it ends the game as MALFORMED does.
    if (reply != TurnReply::STATE) break;
    Sketch sketch;
    const std::optional<Wind> wind = choose(reader.state(), &sketch);
    for (const std::string& drawing : sketch.lines()) std::cout << drawing << '\n';
    std::cout << std::flush;
    if (wind) {
      // Wind {30, 0} goes out as "WIND 30 0\n". Its reply must be read here, or readTurn() would
      // take it for the next state's first line.
      link.send("WIND " + std::to_string(wind->dx) + " " + std::to_string(wind->dy) + "\n");
      // The reply ("OK", "REFUSED ..." or "ERROR ...") changes nothing here.
      if (!link.readLine(&line)) break;
    }
    if (pause > 0) link.pause(pause);
  }
  return 0;
}

}  // namespace

std::int32_t turnPauseFor(const char* clock) {
  // The null test must come first, since strcmp needs a string.
  if (clock != nullptr && std::strcmp(clock, "lockstep") == 0) return 0;
  return kTurnPauseMilliseconds;
}

int playGame(const char* name, ChooseWind choose) {
  // The sketch is ignored and stays empty, so no drawing is printed.
  return playTurns(name, [choose](const GameState& state, Sketch*) { return choose(state); });
}

int playGame(const char* name, ChooseAndDraw choose) {
  return playTurns(
      name, [choose](const GameState& state, Sketch* sketch) { return choose(state, sketch); });
}

}  // namespace players
}  // namespace kelvanor
