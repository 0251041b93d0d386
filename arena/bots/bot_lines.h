// What a bot printed, as lines for the replay: its output split into lines,
// each stamped with the tick at which its line end arrived, and bounded in
// bytes per tick and per game. Bytes past a bound are counted, by tick, and
// dropped. Text that is not UTF-8 is mended (each bad byte becomes U+FFFD),
// so that every line kept is valid UTF-8 for JSON. No socket, no process:
// the arena feeds it what it reads from the bot's pipe, and a hook, when one
// is set, is told of the lines as they are kept (the live view's pages).
#ifndef KELVANOR_ARENA_BOTS_BOT_LINES_H_
#define KELVANOR_ARENA_BOTS_BOT_LINES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arena/common/printed_line.h"

namespace arena {

class BotLines {
 public:
  // Told of the lines one add() or finish() kept: `lines` from index `from`
  // on, all of one tick.
  using KeptHook = std::function<void(const std::vector<PrintedLine>& lines, std::size_t from)>;

  // A line costs its bytes and one for its line end: at most `tick_bytes`
  // of them are kept for the lines that end in one tick, and `game_bytes`
  // for the whole game.
  BotLines(std::size_t tick_bytes, std::uint64_t game_bytes);

  // Output that arrived at `tick`; ticks never go back.
  void add(int tick, std::string_view bytes);
  // The output has ended at `tick`: a last line without its line end is a
  // line of that tick. add() after it does nothing.
  void finish(int tick);
  // `hook` is told of every line kept from now on; it must not call add()
  // or finish().
  void onKept(KeptHook hook) { hook_ = std::move(hook); }

  // The lines kept, in the order they came.
  const std::vector<PrintedLine>& lines() const { return lines_; }
  // Bytes dropped, by the tick of the line they were part of (line ends
  // included); ticks that dropped nothing are absent.
  const std::map<int, std::uint64_t>& cut() const { return cut_; }
  std::uint64_t keptBytes() const { return kept_; }
  std::uint64_t cutBytes() const { return cut_total_; }

 private:
  void endLine(int tick);
  void tellKept(std::size_t from) const;

  std::size_t tick_bytes_;
  std::uint64_t game_bytes_;
  std::string pending_;            // the line under way, at most tick_bytes_ of it
  std::uint64_t pending_cut_ = 0;  // what did not fit of it
  bool pending_started_ = false;   // whether any byte of a line is under way
  int tick_ = 0;                   // the tick of the lines last ended
  std::uint64_t tick_used_ = 0;    // bytes kept in it
  std::uint64_t kept_ = 0;
  std::uint64_t cut_total_ = 0;
  bool finished_ = false;
  std::vector<PrintedLine> lines_;
  std::map<int, std::uint64_t> cut_;
  KeptHook hook_;
};

// `bytes` with every byte that is not part of a well-formed UTF-8 sequence
// replaced by U+FFFD.
std::string mendUtf8(std::string_view bytes);

}  // namespace arena

#endif  // KELVANOR_ARENA_BOTS_BOT_LINES_H_
