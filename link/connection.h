// The player's one TCP link to the game server.
//
// A Connection owns its socket and the socket layer's start: both are released
// by the destructor. It reads the server's replies a line at a time, one byte
// per receive, and never reads ahead. Single-threaded.
#ifndef KELVANOR_LINK_CONNECTION_H_
#define KELVANOR_LINK_CONNECTION_H_

#include <cstdint>

#include "link/socket_layer.h"
#include "text/text.h"

namespace kelvanor {

constexpr std::uint16_t kServerPort = 1986;
// At most this many characters of a line are kept; the byte after them is
// received and dropped.
constexpr int kLineLimit = 255;

class Connection {
 public:
  // Starts the socket layer and connects to `host` at kServerPort; prints
  // "Socket connected\n" on success and the error line on failure. A failed
  // connect leaves the Connection never connected: it then sends nothing and
  // reads only empty lines.
  explicit Connection(const char* host);
  // Closes the socket if one was created, then releases the socket layer.
  ~Connection();

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends `text` without its NUL. Nothing is reported: a send that fails is
  // dropped, and one that the platform takes only in part is continued with
  // the rest until all is sent or a send fails. A lost link still sends.
  void sendText(const char* text);

  // Reads one line up to `delimiter`, which is received and dropped. The first
  // byte of a line decides: none at all, or one outside 0x20 to 0x7A, marks the
  // link lost and gives an empty line. At most kLineLimit characters are kept.
  // A never-connected link returns an empty line at once.
  OwnedText readLine(char delimiter);

  // Whether the link is still usable.
  bool isConnected() const { return connected; }

 private:
  void startWinsock();
  bool connectTo(const char* host);
  void reportError(std::int32_t code, const char* name);

  net::SocketHandle socketHandle;
  bool connected;
  // Set when a step of connectTo fails; tells a never-connected link apart
  // from a lost one, which keeps sending and receiving.
  bool connectFailed;
};

}  // namespace kelvanor

#endif  // KELVANOR_LINK_CONNECTION_H_
