// A bot's output pipe on Windows: overlapped reads whose event the
// io_context waits for (Asio's object_handle), so that the result of the read
// under way stays with the pipe and drain() can take it at once.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <array>
#include <string_view>
#include <utility>

#include "arena/bots/bot_pipe.h"

namespace arena {

struct BotPipe::State {
  State(asio::io_context& io, HANDLE pipe_handle, HANDLE event_handle)
      : pipe(pipe_handle), done(io, event_handle) {
    overlapped.hEvent = event_handle;
  }

  // Starts the next read; false when the pipe has ended or failed.
  bool startRead();
  // The result of the read under way, once it is done: its bytes, 0 at the
  // end of the pipe. False while it is still under way.
  bool result(DWORD* size, bool* ended);
  void close();

  HANDLE pipe;
  asio::windows::object_handle done;  // owns the read's event
  OVERLAPPED overlapped{};
  bool pending = false;  // a read is under way into `buffer`
  bool closed = false;
  std::array<char, 65536> buffer{};
  Chunk chunk;
  Ended ended;
};

bool BotPipe::State::startRead() {
  overlapped.Internal = 0;
  overlapped.InternalHigh = 0;
  ::ResetEvent(overlapped.hEvent);
  // Done at once or later, the read sets the event, and result() takes it.
  if (!::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped) &&
      ::GetLastError() != ERROR_IO_PENDING) {
    return false;
  }
  pending = true;
  return true;
}

bool BotPipe::State::result(DWORD* size, bool* ended_now) {
  *size = 0;
  *ended_now = false;
  if (::GetOverlappedResult(pipe, &overlapped, size, FALSE)) {
    pending = false;  // an empty read is a writer's empty write, not the end
    return true;
  }
  if (::GetLastError() == ERROR_IO_INCOMPLETE) return false;
  pending = false;  // the end of the pipe (ERROR_BROKEN_PIPE), or a failure
  *ended_now = true;
  return true;
}

void BotPipe::State::close() {
  if (closed) return;
  closed = true;
  if (pending) {
    // The buffer and the event must outlive the read: it is waited for.
    ::CancelIoEx(pipe, &overlapped);
    DWORD size = 0;
    ::GetOverlappedResult(pipe, &overlapped, &size, TRUE);
    pending = false;
  }
  ::CloseHandle(pipe);
  asio::error_code ignored;
  done.cancel(ignored);
}

BotPipe::BotPipe(asio::io_context& io, int handle) {
  const HANDLE pipe = ::LongToHandle(handle);
  const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) {
    ::CloseHandle(pipe);
    return;
  }
  state_ = std::make_shared<State>(io, pipe, event);
}

BotPipe::~BotPipe() {
  if (state_) state_->close();
}

void BotPipe::read(Chunk chunk, Ended ended) {
  if (!state_) {
    ended();
    return;
  }
  state_->chunk = std::move(chunk);
  state_->ended = std::move(ended);
  if (!state_->startRead()) {
    state_->ended();
    return;
  }
  waitForRead(state_);
}

void BotPipe::drain(int chunks, int wait_ms) {
  if (!state_ || state_->closed) return;
  State& state = *state_;
  for (int read = 0; read < chunks; ++read) {
    if (!state.pending && !state.startRead()) break;
    if (::WaitForSingleObject(state.overlapped.hEvent, static_cast<DWORD>(wait_ms)) !=
        WAIT_OBJECT_0) {
      break;  // a writer outside the bot's job keeps it open: not waited for
    }
    DWORD size = 0;
    bool ended = false;
    if (!state.result(&size, &ended)) break;
    if (size > 0) state.chunk(std::string_view(state.buffer.data(), size));
    if (ended) break;
  }
  state.close();
}

void BotPipe::waitForRead(const std::shared_ptr<State>& state) {
  std::weak_ptr<State> held = state;
  state->done.async_wait([held](const asio::error_code& ec) {
    const std::shared_ptr<State> state = held.lock();
    if (ec || !state || state->closed) return;
    DWORD size = 0;
    bool ended = false;
    if (!state->result(&size, &ended)) {
      waitForRead(state);
      return;
    }
    if (size > 0) state->chunk(std::string_view(state->buffer.data(), size));
    if (state->closed) return;  // the chunk's callback may have drained it
    if (ended || !state->startRead()) {
      state->ended();
      return;
    }
    waitForRead(state);
  });
}

}  // namespace arena
