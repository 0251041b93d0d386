// The live view: serves the viewer page over HTTP on 127.0.0.1 and streams
// the game's records (those a reader of the replay gives, REPLAY_FORMAT.md)
// to every page open, over WebSocket, on the arena's io_context: no thread
// of its own, and nothing the game waits for. This class owns the listening
// socket, the connections (websocketpp on standalone Asio) and the timers,
// and wires three parts that need no socket: LivePlaces (who holds a place,
// live_places.h), the HTTP answers (live_http.h) and LiveStream (what each
// page is sent, over the game kept in a LiveFeed; live_stream.h).
//
// Single-threaded: every call, and every handler, on the io_context's thread.
#ifndef KELVANOR_ARENA_LIVE_LIVE_VIEW_H_
#define KELVANOR_ARENA_LIVE_LIVE_VIEW_H_

#include <asio/io_context.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "arena/live/live_feed.h"
#include "arena/live/live_http.h"

namespace arena {

// Connections the live view holds at once, pages and requests alike; more
// wait in the system's queue until one of these ends.
constexpr int kMaxLiveConnections = 32;

// The live view's limits for a world of `rainclouds` and `players`, each of
// whom may send `max_commands` in a tick: a page may fall behind by 4 MiB,
// or four of the largest tick records that world can make.
LiveLimits liveLimitsFor(int rainclouds, int players, int max_commands);

class LiveView {
 public:
  // `io` and `err` (where the pages dropped are told) must remain live
  // while the view is.
  LiveView(asio::io_context& io, std::ostream& err, const LiveLimits& limits,
           int max_connections = kMaxLiveConnections);
  ~LiveView();

  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  // Binds 127.0.0.1:`port` (0: a free one) and starts accepting; false with
  // `error` set when it cannot.
  bool listen(std::uint16_t port, std::string* error);
  std::uint16_t port() const;
  // The address of the page, "http://127.0.0.1:PORT/".
  std::string url() const;

  // Limits for a world known only now (one started from a replay); before
  // the first record.
  void setLimits(const LiveLimits& limits);

  // The replay the game is written to, for the command the page gives to
  // start a game from one of its ticks; pages opened from now on have it.
  void setReplayPath(const std::string& path);

  // The game's records, each one JSON text without a line feed: the header
  // as the replay's, then every tick whole (a keyframe record), and the
  // bots' "output" records as their lines arrive.
  void publish(const std::string& record);
  // The footer. Once every page has been sent everything, or after a grace
  // of a few seconds, the pages are closed, the server stops and `done`
  // runs (on the io_context).
  void finish(const std::string& footer, std::function<void()> done);
  // Closes every connection and stops listening, now.
  void stop();

  // Connections open now; may be read from any thread.
  int openConnections() const;
  // Pages following the game now.
  int pages() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_LIVE_LIVE_VIEW_H_
