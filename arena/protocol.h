// The server's side of the game's line protocol: commands read from a player
// and the lines written back, byte for byte.
#ifndef KELVANOR_ARENA_PROTOCOL_H_
#define KELVANOR_ARENA_PROTOCOL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// A text sent in two parts: one of the receiver's own, then one shared with
// other receivers, which may be null. In a state, the own part is the
// player's first lines ("BEGIN_STATE n", "YOU i") and the shared part the
// cloud lines with "END_STATE", the same for every player while the world
// stays as it is.
struct SplitText {
  std::string own;
  std::shared_ptr<const std::string> shared;

  std::size_t size() const { return own.size() + (shared ? shared->size() : 0); }
  std::string joined() const { return shared ? own + *shared : own; }
};

// The texts of formatState, with the cloud lines made once per change of
// the world; after a change, the line of every cloud that did not move or
// change is copied from the text before instead of made again, so a WIND
// between ticks costs one line.
class StateFormatter {
 public:
  SplitText stateFor(const World& world, int player);

 private:
  // What a cloud's line was made from, and where the line is in body_.
  struct Line {
    WorldCloud cloud;
    std::size_t start, length;
  };

  std::shared_ptr<const std::string> remake(const World& world);

  std::uint64_t version_ = ~std::uint64_t{0};
  std::shared_ptr<const std::string> body_;
  std::vector<Line> lines_;  // in id order, as the clouds are
};

std::string welcomeLine(const std::string& name);  // "WELCOME name\n"
std::string startLine();                           // "START\n"
std::string windReply(World::WindResult result);   // "OK\n" or "REFUSED ...\n"
std::string errorLine(const std::string& reason);  // "ERROR reason\n"
// The answer to a GET_STATE once the game is over for the player.
std::string gameOverLine(int rank, int players);  // "GAME_OVER rank r of n\n"

}  // namespace arena

#endif  // KELVANOR_ARENA_PROTOCOL_H_
