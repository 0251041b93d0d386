// One TCP connection to the game server, read line by line.
//
// The link owns its socket and everything the platform's network layer
// needs; no platform header comes in through this file. Every call blocks;
// single-threaded.
#ifndef KELVANOR_PLAYERS_COMMON_SERVER_LINK_H_
#define KELVANOR_PLAYERS_COMMON_SERVER_LINK_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "players/common/state_parser.h"

namespace kelvanor {
namespace players {

constexpr const char* kServerHost = "127.0.0.1";
constexpr std::uint16_t kServerPort = 1986;

class ServerLink {
 public:
  ServerLink();
  ~ServerLink();
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;

  // Connects to `host` (an IPv4 address) at `port`. Prints "Socket
  // connected" on success, and on failure a line that names the failed call
  // and the platform's error number, such as "Call to connect() returned
  // error 111!".
  bool connect(const char* host, std::uint16_t port);

  // Sends `text` whole. False once the link is lost.
  bool send(std::string_view text);

  // The next line, without its end. False once the server has closed the
  // link, the link is lost or a line is too long; `*line` is then unchanged.
  bool readLine(std::string* line);

  // Reads the reply to a "GET_STATE" just sent. CLOSED-like failures of the
  // link come back as INCOMPLETE.
  TurnReply readTurn(TurnReader& reader);

  // Waits `milliseconds` without reading.
  void pause(std::int32_t milliseconds);

 private:
  // Receives what the server has sent into `splitter`; false once the link
  // is closed or lost.
  bool receive();

  struct Socket;
  std::unique_ptr<Socket> socket;
  LineSplitter splitter;
  bool connected = false;
};

}  // namespace players
}  // namespace kelvanor

#endif  // KELVANOR_PLAYERS_COMMON_SERVER_LINK_H_
