/*
 * Runs one player's TCP connection: lines read from the socket go to a listener, and text for the
 * player is queued and written one piece at a time. Reading and writing are two chains of
 * callbacks, each step starting the next, and `closed_` stops both. The callbacks hold a
 * shared_ptr to the link, so it must be owned by one before start() is called. close() ends the
 * connection, while leave() tells the listener why.
 */
#include "arena/server/player_link.h"

#include <array>
#include <utility>

namespace arena {

namespace {

// Room for the longest line with its CR LF: a longer one is found before
// its line feed arrives.
constexpr std::size_t kInputRoom = kMaxCommandLength + 2;

std::string departure(const asio::error_code& ec) {
  if (ec == asio::error::eof || ec == asio::error::connection_reset ||
      ec == asio::error::broken_pipe) {
    return "disconnected";
  }
  return "connection failed: " + ec.message();
}

}  // namespace

PlayerLink::PlayerLink(int id, asio::ip::tcp::socket socket, std::size_t backlog_limit,
                       Listener* listener)
    : id_(id),
      socket_(std::move(socket)),
      handle_(static_cast<SocketHandle>(socket_.native_handle())),
      backlog_limit_(backlog_limit),
      listener_(listener),
      input_(kInputRoom) {
  boundSystemQueue(handle_);
}

void PlayerLink::start() { read(); }

void PlayerLink::read() {
  auto self = shared_from_this();
  asio::async_read_until(
      socket_, input_, '\n', [this, self](const asio::error_code& ec, std::size_t length) {
        // closeAfterSending() stops the reading but leaves the socket open for the last text, so a
        // read may still complete after it.
        if (closed_ || !reading_) return;
        if (ec == asio::error::not_found) {
          const std::string why = "sent a line longer than " + std::to_string(kMaxCommandLength);
          // The error has to be queued first: after closeAfterSending(), send() drops what it is
          // given.
          send(errorLine("line too long"));
          closeAfterSending();
          leave(why);
          return;
        }
        if (ec) {
          close();
          leave(departure(ec));
          return;
        }
        std::string line(asio::buffers_begin(input_.data()),
                         asio::buffers_begin(input_.data()) + length - 1);
        input_.consume(length);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A line one byte too long still fits the buffer with a bare line feed, so the read
        // succeeds and the length is checked here.
        if (line.size() > kMaxCommandLength) {
          send(errorLine("line too long"));
          closeAfterSending();
          leave("sent a line longer than " + std::to_string(kMaxCommandLength));
          return;
        }
        listener_->onLine(*this, line);
        // The listener may have closed the link while handling the line.
        if (!closed_ && reading_) read();
      });
}

std::size_t PlayerLink::backlog() const { return queued_ + (closed_ ? 0 : unsentBytes(handle_)); }

bool PlayerLink::send(SplitText text) {
  if (closed_ || close_after_write_) return !closed_;
  if (backlog() + text.size() > backlog_limit_) {
    close();
    leave("does not read what it is sent");
    return false;
  }
  queued_ += text.size();
  output_.push_back(std::move(text));
  if (!writing_) writeNext();
  return true;
}

void PlayerLink::writeNext() {
  if (closed_) return;
  if (output_.empty()) {
    writing_ = false;
    if (close_after_write_) close();
    return;
  }
  writing_ = true;
  const SplitText& next = output_.front();
  const std::array<asio::const_buffer, 2> buffers = {
      asio::buffer(next.own), next.shared ? asio::buffer(*next.shared) : asio::const_buffer()};
  auto self = shared_from_this();
  asio::async_write(socket_, buffers, [this, self](const asio::error_code& ec, std::size_t) {
    // close() empties the queue, so front() must not be reached after it.
    if (closed_) return;
    queued_ -= output_.front().size();
    output_.pop_front();
    if (ec) {
      close();
      leave(departure(ec));
      return;
    }
    writeNext();
  });
}

void PlayerLink::closeAfterSending() {
  reading_ = false;
  close_after_write_ = true;
  // With a write under way, writeNext() closes once the queue is empty.
  if (!writing_) close();
}

void PlayerLink::close() {
  if (closed_) return;
  closed_ = true;
  reading_ = false;
  output_.clear();
  queued_ = 0;
  asio::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

void PlayerLink::leave(const std::string& why) {
  Listener* listener = listener_;
  // Cleared before the call, so onLeave comes at most once, even if the listener calls back into
  // the link.
  listener_ = nullptr;
  if (listener != nullptr) listener->onLeave(*this, why);
}

}  // namespace arena
