// The arena's end of one player's connection: it reads the player's lines
// under the line rule and writes what the player is sent through a queue
// under the backlog rule. What the lines mean is for its listener.
//
// A link is owned by the server through a shared pointer that its pending
// reads and writes also hold, so that it outlives them; once closed, it
// calls its listener no more. Single-threaded: every call and handler runs
// on the thread of the io_context.
#ifndef KELVANOR_ARENA_SERVER_PLAYER_LINK_H_
#define KELVANOR_ARENA_SERVER_PLAYER_LINK_H_

#include <asio.hpp>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "arena/game/protocol.h"
#include "arena/platform/socket_queue.h"

namespace arena {

class PlayerLink : public std::enable_shared_from_this<PlayerLink> {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    // A whole line, without its line feed and without one carriage return
    // before it.
    virtual void onLine(PlayerLink& link, const std::string& line) = 0;
    // The connection ended or broke a rule (`why`); the link is closed.
    virtual void onLeave(PlayerLink& link, const std::string& why) = 0;
  };

  // `listener` must remain live while the link is open. A player that has
  // not taken more than `backlog_limit` bytes of what it was sent is dropped.
  PlayerLink(int id, asio::ip::tcp::socket socket, std::size_t backlog_limit, Listener* listener);

  PlayerLink(const PlayerLink&) = delete;
  PlayerLink& operator=(const PlayerLink&) = delete;

  int id() const { return id_; }
  bool open() const { return !closed_; }
  asio::ip::tcp::socket& socket() { return socket_; }

  // Starts reading lines.
  void start();
  // Queues `text`; false, with the link closed, when the player's backlog
  // would pass the limit.
  bool send(SplitText text);
  bool send(std::string text) { return send(SplitText{std::move(text), nullptr}); }
  // Stops reading; the connection closes once what is queued has gone out.
  void closeAfterSending();
  // Closes the connection now; nothing queued goes out.
  void close();

  // Bytes sent to the player and not yet taken: those queued here and those
  // that the system holds unsent or unacknowledged.
  std::size_t backlog() const;

 private:
  void read();
  void writeNext();
  void leave(const std::string& why);

  int id_;
  asio::ip::tcp::socket socket_;
  SocketHandle handle_;  // the socket's, for the system's queue
  std::size_t backlog_limit_;
  Listener* listener_;
  asio::streambuf input_;
  std::deque<SplitText> output_;
  std::size_t queued_ = 0;  // bytes in output_
  bool writing_ = false;
  bool reading_ = true;
  bool close_after_write_ = false;
  bool closed_ = false;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_SERVER_PLAYER_LINK_H_
