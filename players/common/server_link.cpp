/*
 * Carries the line protocol over a blocking Asio socket. receive() appends whatever arrives to the
 * splitter, from which both readLine and readTurn draw, so bytes that follow one reply wait there
 * for the next call. The first send or receive error clears `connected`, and later sends and
 * receives then fail at once.
 */
#include "players/common/server_link.h"

#include <asio.hpp>
#include <chrono>
#include <iostream>

namespace kelvanor {
namespace players {
namespace {

constexpr std::size_t kReceiveChunk = 4096;

void reportError(const char* call, const asio::error_code& error) {
  std::cout << "Call to " << call << " returned error " << error.value() << "!\n" << std::flush;
}

}  // namespace

struct ServerLink::Socket {
  // Declared before the socket, which is built on it and must be destroyed first.
  asio::io_context io;
  asio::ip::tcp::socket tcp{io};
};

ServerLink::ServerLink() : socket(std::make_unique<Socket>()) {}

ServerLink::~ServerLink() {
  asio::error_code ignored;
  socket->tcp.close(ignored);
}

bool ServerLink::connect(const char* host, std::uint16_t port) {
  asio::error_code error;
  // Parses dotted IPv4 only; a host name such as "localhost" fails here, without a look-up.
  asio::ip::address_v4 address = asio::ip::make_address_v4(host, error);
  if (error) {
    reportError("inet_pton()", error);
    return false;
  }
  socket->tcp.connect(asio::ip::tcp::endpoint(address, port), error);
  if (error) {
    reportError("connect()", error);
    return false;
  }
  std::cout << "Socket connected\n" << std::flush;
  connected = true;
  return true;
}

bool ServerLink::send(std::string_view text) {
  if (!connected) return false;
  asio::error_code error;
  // asio::write repeats partial sends until the whole text is out or an error occurs.
  asio::write(socket->tcp, asio::buffer(text.data(), text.size()), error);
  if (error) connected = false;
  return connected;
}

bool ServerLink::receive() {
  if (!connected) return false;
  char chunk[kReceiveChunk];
  asio::error_code error;
  std::size_t length = socket->tcp.read_some(asio::buffer(chunk), error);
  if (error || length == 0) {
    connected = false;
    return false;
  }
  splitter.append(chunk, length);
  return true;
}

bool ServerLink::readLine(std::string* line) {
  while (!splitter.nextLine(line)) {
    // Checking for overflow first stops an overlong line from being fed further.
    if (splitter.overflowed() || !receive()) return false;
  }
  return true;
}

TurnReply ServerLink::readTurn(TurnReader& reader) {
  for (;;) {
    // `reader` is passed in again after each receive, so a turn may arrive in several pieces.
    TurnReply reply = feedTurn(splitter, reader);
    if (reply != TurnReply::INCOMPLETE) return reply;
    if (splitter.overflowed() || !receive()) return TurnReply::INCOMPLETE;
  }
}

void ServerLink::pause(std::int32_t milliseconds) {
  asio::steady_timer timer(socket->io, std::chrono::milliseconds(milliseconds));
  asio::error_code ignored;
  timer.wait(ignored);
}

}  // namespace players
}  // namespace kelvanor
