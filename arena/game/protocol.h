// The server's side of the game's line protocol: commands read from a player
// and the lines written back, byte for byte.
#ifndef KELVANOR_ARENA_GAME_PROTOCOL_H_
#define KELVANOR_ARENA_GAME_PROTOCOL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "arena/game/simulation.h"

namespace arena {

// Bounds of the bytes of a state. The head and the end, "BEGIN_STATE n",
// "YOU i" and "END_STATE" with their CR LF, take at most 45 with a tick below
// 10^9 and fewer than 10^5 clouds. A cloud line is the kind, five numbers
// with two decimals and CR LF: the positions lie inside the plane (at most
// 10 characters, "1000000.00"), and the velocities and the vapour stay below
// 10^9 (at most 13 characters, "-999999999.99"), because all the vapour a
// game can ever hold at the flags' limits is below that and a wind costs
// twice its change of velocity. So the longest line, a THUNDERSTORM, takes
// 12 + 5 + 10 + 10 + 13 + 13 + 12 + 2 = 77 bytes.
constexpr std::size_t kStateHeadBytes = 64;
constexpr std::size_t kStateLineBytes = 80;

// The least backlog of unread replies a player is allowed.
constexpr std::size_t kMinBacklogBytes = std::size_t{1} << 20;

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
std::string formatState(const Simulation& world, int player);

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
  SplitText stateFor(const Simulation& world, int player);

 private:
  // What a cloud's line was made from, and where the line is in body_.
  struct Line {
    WorldCloud cloud;
    std::size_t start, length;
  };

  std::shared_ptr<const std::string> remake(const Simulation& world);

  std::uint64_t version_ = ~std::uint64_t{0};
  std::shared_ptr<const std::string> body_;
  std::vector<Line> lines_;  // in id order, as the clouds are
};

std::string welcomeLine(const std::string& name);  // "WELCOME name\n"
std::string startLine();                           // "START\n"
std::string windReply(Simulation::WindResult result);   // "OK\n" or "REFUSED ...\n"
std::string errorLine(const std::string& reason);  // "ERROR reason\n"
// The answer to a GET_STATE once the game is over for the player.
std::string gameOverLine(int rank, int players);  // "GAME_OVER rank r of n\n"

// The start of a peer's line as an error quotes it: at most 60 bytes, each
// one that is not printable ASCII as '?'.
std::string quoteOfLine(const std::string& line);

}  // namespace arena

#endif  // KELVANOR_ARENA_GAME_PROTOCOL_H_
