// A bot's log: what its program writes to its standard output and error,
// kept up to a limit of bytes per game. Past the limit the output is counted
// and dropped, and the log ends with a line that says how much was dropped,
// so that a bot that floods its output cannot fill the disk. No socket, no
// process: the arena feeds it what it reads.
#ifndef KELVANOR_ARENA_BOTS_BOT_OUTPUT_H_
#define KELVANOR_ARENA_BOTS_BOT_OUTPUT_H_

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace arena {

class BotOutput {
 public:
  // Appends to `path`; ok() tells if it could be opened.
  BotOutput(const std::string& path, std::uint64_t limit_bytes);
  ~BotOutput();

  BotOutput(const BotOutput&) = delete;
  BotOutput& operator=(const BotOutput&) = delete;

  bool ok() const { return ok_; }
  void add(std::string_view bytes);
  // Writes the note on what was dropped, if anything was, and closes the log.
  // Later calls and add() after it do nothing.
  void close();

  std::uint64_t kept() const { return kept_; }
  std::uint64_t dropped() const { return dropped_; }

 private:
  std::ofstream log_;
  bool ok_ = false;
  bool closed_ = false;
  std::uint64_t limit_;
  std::uint64_t kept_ = 0;
  std::uint64_t dropped_ = 0;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_BOTS_BOT_OUTPUT_H_
