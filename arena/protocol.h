// The server's side of the game's line protocol: commands read from a player
// and the lines written back, byte for byte.
#ifndef KELVANOR_ARENA_PROTOCOL_H_
#define KELVANOR_ARENA_PROTOCOL_H_

#include <cstdint>
#include <string>

#include "arena/world.h"

namespace arena {

// The longest command line the arena accepts, without its line feed.
constexpr std::size_t kMaxCommandLength = 256;

struct Command {
  enum Type { NAME, GET_STATE, WIND, INVALID };
  Type type = INVALID;
  std::string name;             // NAME
  std::int32_t dx = 0, dy = 0;  // WIND
  std::string error;            // INVALID: why
};

// Parses one line without its line feed; one carriage return before it is
// tolerated, for players typed by hand.
Command parseCommand(const std::string& line);

// The whole state as `player` sees it: "BEGIN_STATE n", "YOU i", one line per
// cloud in id order and "END_STATE", every line ended by CR LF. `i` is the
// place of the player's cloud among the cloud lines, -1 if it has none.
std::string formatState(const World& world, int player);

// The same texts, with the cloud lines made once for every player that asks
// while the world stays as it is.
class StateFormatter {
 public:
  std::string stateFor(const World& world, int player);

 private:
  std::uint64_t version_ = ~std::uint64_t{0};
  std::string cloud_lines_;
};

std::string welcomeLine(const std::string& name);  // "WELCOME name\n"
std::string startLine();                           // "START\n"
std::string windReply(World::WindResult result);   // "OK\n" or "REFUSED ...\n"
std::string errorLine(const std::string& reason);  // "ERROR reason\n"
// The answer to a GET_STATE once the game is over for the player.
std::string gameOverLine(int rank, int players);  // "GAME_OVER rank r of n\n"

}  // namespace arena

#endif  // KELVANOR_ARENA_PROTOCOL_H_
