/*
 * Turns a stream of output chunks into bounded lines. add() gathers bytes in pending_ until a line
 * end arrives, and endLine() then mends the text, charges it to the tick and the game, and stores
 * what fits. finish() ends an unfinished line the same way. The hook hears once per call, after
 * all its lines are stored.
 */
#include "arena/bots/bot_lines.h"

#include <algorithm>

#include "arena/common/utf8.h"

namespace arena {

// Bad bytes are replaced one by one, so the result can be up to three times as long as the input.
std::string mendUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = utf8SequenceLength(bytes);
    if (length == 0) {
      text += "\xEF\xBF\xBD";
      bytes.remove_prefix(1);
    } else {
      text.append(bytes.data(), length);
      bytes.remove_prefix(length);
    }
  }
  return text;
}

BotLines::BotLines(std::size_t tick_bytes, std::uint64_t game_bytes)
    : tick_bytes_(tick_bytes), game_bytes_(game_bytes) {}

void BotLines::add(int tick, std::string_view bytes) {
  if (finished_) return;
  const std::size_t from = lines_.size();
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view part = bytes.substr(0, end);
    const std::size_t room = tick_bytes_ - std::min(tick_bytes_, pending_.size());
    const std::size_t taken = std::min(room, part.size());
    pending_.append(part.data(), taken);
    pending_cut_ += part.size() - taken;
    pending_started_ = true;
    if (end == std::string_view::npos) break;
    endLine(tick);
    bytes.remove_prefix(end + 1);
  }
  tellKept(from);
}

void BotLines::finish(int tick) {
  if (finished_) return;
  const std::size_t from = lines_.size();
  if (pending_started_) endLine(tick);
  finished_ = true;
  tellKept(from);
}

void BotLines::tellKept(std::size_t from) const {
  if (hook_ && from < lines_.size()) hook_(lines_, from);
}

void BotLines::endLine(int tick) {
  if (tick != tick_) {
    tick_ = tick;
    tick_used_ = 0;
  }
  // Once bytes were cut, the last pending byte is not the line's last, so a CR there is text.
  if (pending_cut_ == 0 && !pending_.empty() && pending_.back() == '\r') pending_.pop_back();
  const std::string text = mendUtf8(pending_);
  const std::uint64_t room = std::min<std::uint64_t>(tick_bytes_ - tick_used_, game_bytes_ - kept_);
  std::uint64_t cut = pending_cut_;
  if (room == 0) {
    cut += text.size() + 1;
  } else {
    // One byte of the room is for the line end. With 10 bytes a tick, a line of 100 keeps 9 and
    // counts 90 + 1 as cut.
    std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), room - 1));
    // Cut between characters, not inside one.
    while (keep < text.size() && keep > 0 &&
           (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) {
      --keep;
    }
    lines_.push_back({tick, text.substr(0, keep)});
    kept_ += keep + 1;
    tick_used_ += keep + 1;
    cut += text.size() - keep;
  }
  if (cut > 0) {
    cut_[tick] += cut;
    cut_total_ += cut;
  }
  pending_.clear();
  pending_cut_ = 0;
  pending_started_ = false;
}

}  // namespace arena
