// What each page of the live view is sent next, and when the pages are
// closed: the feed's records handed to every page at the pace its
// connection takes them, pages too far behind dropped, and after the game
// every page closed once it has it all or its grace is over. The stream owns
// the feed; the connections stay the view's, reached through LivePageLinks
// by page number, so a test gives a fake and needs no socket.
//
// Single-threaded: the time is an argument, and nothing here waits.
#ifndef KELVANOR_ARENA_LIVE_LIVE_STREAM_H_
#define KELVANOR_ARENA_LIVE_LIVE_STREAM_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <utility>

#include "arena/live/live_feed.h"

namespace arena {

// The WebSocket close codes the stream ends pages with.
constexpr std::uint16_t kLiveCloseNormal = 1000;
constexpr std::uint16_t kLiveClosePolicy = 1008;

// The connections of the pages, by their numbers in the feed.
class LivePageLinks {
 public:
  virtual ~LivePageLinks() = default;

  // Whether the page's connection is open and takes messages; false for a
  // page whose connection is gone.
  virtual bool isOpen(int page) const = 0;
  // Bytes the page's connection holds unwritten.
  virtual std::size_t queued(int page) const = 0;
  // Queues one record, a text message, on the page's connection.
  virtual void send(int page, const LiveFeed::Record& record) = 0;
  // Starts closing the page's connection with `code` and `reason`.
  virtual void close(int page, std::uint16_t code, const std::string& reason) = 0;
};

class LiveStream {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // What the view is to do after a pump.
  enum class Next {
    IDLE,   // every page has all there is
    OWED,   // a page is owed more: pump again after a while
    CLOSE,  // the game is over and sent (or its grace is over): closeAll()
  };

  // `err` (where the pages dropped are told) must remain live while the
  // stream is.
  LiveStream(std::ostream& err, const LiveLimits& limits) : err_(err), feed_(limits) {}

  LiveStream(const LiveStream&) = delete;
  LiveStream& operator=(const LiveStream&) = delete;

  void setLimits(const LiveLimits& limits) { feed_.setLimits(limits); }
  void publish(std::string record) { feed_.publish(std::move(record)); }
  // The footer; the pages have until `deadline` to take the rest of the
  // game, and are closed then whatever they still owe.
  void finish(std::string footer, Time deadline);

  // A page opened: it is owed the game kept so far. Returns its number.
  int join();
  // The page's connection ended; false when the page was not following
  // (it was dropped before, or never joined).
  bool leave(int page);
  int pages() const { return static_cast<int>(pages_.size()); }

  // Hands every open page what its connection can take, drops (and closes
  // with 1008 and the reason, which `err` is told) the pages too far
  // behind, and says what is next at `now`.
  Next pump(LivePageLinks& links, Time now);
  // Closes every page following ("the game is over"); after this, pump()
  // says CLOSE no more and ended() is true.
  void closeAll(LivePageLinks& links);
  bool ended() const { return ended_; }

 private:
  std::ostream& err_;
  LiveFeed feed_;
  std::set<int> pages_;  // the pages following, in the feed's numbers
  Time deadline_{};      // once the game is finished, the end of its grace
  bool ended_ = false;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_LIVE_LIVE_STREAM_H_
