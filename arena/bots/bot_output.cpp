/*
 * Writes a bot's output to its log until the limit is reached and counts the rest. kept_ never
 * exceeds limit_, so the room left cannot wrap below zero. Both counts go on even when the log
 * could not be opened.
 */
#include "arena/bots/bot_output.h"

#include <algorithm>

namespace arena {

BotOutput::BotOutput(const std::string& path, std::uint64_t limit_bytes)
    : log_(path, std::ios::binary | std::ios::app), ok_(static_cast<bool>(log_)),
      limit_(limit_bytes) {}

BotOutput::~BotOutput() { close(); }

void BotOutput::add(std::string_view bytes) {
  if (closed_) return;
  const std::uint64_t room = limit_ - kept_;
  const std::uint64_t taken = std::min<std::uint64_t>(room, bytes.size());
  if (taken > 0 && ok_) {
    log_.write(bytes.data(), static_cast<std::streamsize>(taken));
    log_.flush();
  }
  kept_ += taken;
  dropped_ += bytes.size() - taken;
}

void BotOutput::close() {
  if (closed_) return;
  closed_ = true;
  if (!ok_) return;
  if (dropped_ > 0) {
    // The kept bytes may end inside a line, so the note starts on a new one.
    log_ << (kept_ > 0 ? "\n" : "") << "[arena] " << dropped_
         << " more bytes of output were dropped: the log keeps the first " << limit_
         << " bytes of a game (--max-output)\n";
  }
  log_.close();
}

}  // namespace arena
