// The reading end of a bot's output pipe where the platform's pipes are not
// streams that Asio reads (Windows): each chunk read is handed on as it
// arrives, on the thread of the io_context, and what the pipe still holds
// once the bot has ended is read at once, so that none of it is lost. A
// BotPipe owns the pipe's handle; it is used from one thread.
#ifndef KELVANOR_ARENA_BOTS_BOT_PIPE_H_
#define KELVANOR_ARENA_BOTS_BOT_PIPE_H_

#include <asio.hpp>
#include <functional>
#include <memory>
#include <string_view>

namespace arena {

class BotPipe {
 public:
  using Chunk = std::function<void(std::string_view bytes)>;
  using Ended = std::function<void()>;

  // Takes `handle`, as BotProcess::takeOutput() gave it; `io` must remain
  // live while the BotPipe is.
  BotPipe(asio::io_context& io, int handle);
  // Closes the pipe: no callback runs after it.
  ~BotPipe();

  BotPipe(const BotPipe&) = delete;
  BotPipe& operator=(const BotPipe&) = delete;

  // Reads on: `chunk` is told of each chunk read, `ended` once when every
  // writer has closed the pipe. REQUIRES: called once.
  void read(Chunk chunk, Ended ended);
  // Reads what the pipe still holds, at most `chunks` chunks, and as long as
  // the writers keep it open no longer than `wait_ms` for each, handing it to
  // the chunk callback; then closes the pipe without calling `ended`.
  void drain(int chunks, int wait_ms);

 private:
  struct State;
  // Waits for the read under way, hands on what it gave, and starts the next.
  static void waitForRead(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;  // the waits hold it weakly
};

}  // namespace arena

#endif  // KELVANOR_ARENA_BOTS_BOT_PIPE_H_
