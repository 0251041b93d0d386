// Turns the server's bytes into lines and the reply to "GET_STATE" into a
// GameState or a GameOver.
//
// Free of sockets, so that the players' link and the tests feed the same
// code. Each object owns its own buffers; single-threaded.
#ifndef KELVANOR_PLAYERS_COMMON_STATE_PARSER_H_
#define KELVANOR_PLAYERS_COMMON_STATE_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "players/common/game_state.h"

namespace kelvanor {
namespace players {

// The longest line taken, its end not counted; the arena's own limit is 256.
constexpr std::size_t kLineLimit = 1024;

// Collects received bytes and hands them out as lines. A line ends with a
// line feed; one carriage return before it belongs to the end.
class LineSplitter {
 public:
  void append(const char* data, std::size_t length);
  void append(std::string_view text) { append(text.data(), text.size()); }

  // Moves the next whole line, without its end, into `*line`. False when no
  // whole line is held (or after an overflow); `*line` is then unchanged.
  bool nextLine(std::string* line);

  // True once a line grew past kLineLimit with no line feed: the stream can
  // no longer be read, and nextLine() stays false.
  bool overflowed() const { return overflow; }

 private:
  std::string pending;
  std::size_t start = 0;  // where the first line not handed out begins
  bool overflow = false;
};

enum class TurnReply {
  INCOMPLETE,  // more lines are needed
  STATE,       // a whole state, from "BEGIN_STATE" to "END_STATE"
  GAME_OVER,   // "GAME_OVER rank r of n"; the server closes the link
  MALFORMED,   // a line that does not fit where it came
};

// Reads the lines of one reply to "GET_STATE", one line at a time.
class TurnReader {
 public:
  // Takes the next line (without its end). Once the result is other than
  // INCOMPLETE, the reply is over and the next line starts a new one.
  TurnReply takeLine(std::string_view line);

  // The latest state: whole after STATE; after MALFORMED or INCOMPLETE it
  // holds what was read so far.
  const GameState& state() const { return current; }
  // Valid after GAME_OVER.
  const GameOver& gameOver() const { return over; }

 private:
  enum class Expecting { BEGIN, YOU, CLOUD };

  TurnReply fail();

  Expecting expecting = Expecting::BEGIN;
  GameState current;
  GameOver over;
};

// Feeds `reader` the whole lines held in `splitter` until its reply is over.
// INCOMPLETE when the lines ran out first; the lines after the reply stay in
// `splitter`.
TurnReply feedTurn(LineSplitter& splitter, TurnReader& reader);

}  // namespace players
}  // namespace kelvanor

#endif  // KELVANOR_PLAYERS_COMMON_STATE_PARSER_H_
