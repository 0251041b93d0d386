// The game so far and how far each page of the live view has been sent it:
// the part of the live view that needs no socket. The feed owns the records
// (shared with the connections that are writing them); a page is a number
// and a cursor, so a page that joins late costs no copy of the game.
//
// Memory is bounded: the history keeps the header and the newest records up
// to a number of bytes, and a page that falls too far behind is dropped.
// Single-threaded.
#ifndef KELVANOR_ARENA_LIVE_LIVE_FEED_H_
#define KELVANOR_ARENA_LIVE_LIVE_FEED_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace arena {

struct LiveLimits {
  // The most bytes of the game kept for pages that join late; the header
  // and the newest record are kept whatever their size.
  std::size_t history_bytes = std::size_t{128} << 20;
  // The most bytes a page may fall behind the game: records published since
  // it joined that it has not been handed, and what its connection holds
  // unwritten. The game before it joined does not count.
  std::size_t page_bytes = std::size_t{4} << 20;
  // A page is handed more only while its connection holds less than this.
  std::size_t hand_bytes = std::size_t{256} << 10;
};

class LiveFeed {
 public:
  using Record = std::shared_ptr<const std::string>;

  // A page dropped for falling behind, and why.
  struct Dropped {
    int page;
    std::string why;
  };

  explicit LiveFeed(const LiveLimits& limits);

  LiveFeed(const LiveFeed&) = delete;
  LiveFeed& operator=(const LiveFeed&) = delete;

  // New limits, for what is published from now on.
  void setLimits(const LiveLimits& limits) { limits_ = limits; }

  // The game's records in order: the header first, then each tick's; the
  // footer goes in through finish(), and nothing after it.
  void publish(std::string record);
  void finish(std::string footer);
  bool finished() const { return finished_; }

  // A new page, owed the game kept so far; returns its number.
  int join();
  void leave(int page);
  bool has(int page) const { return pages_.count(page) != 0; }
  std::size_t pages() const { return pages_.size(); }

  // The records to hand `page` now, whose connection holds `queued` bytes
  // unwritten: whole records in order, while queued and what is handed stay
  // below hand_bytes (at least one when queued is below it). Empty for a
  // page that is not (any more) in the feed.
  std::vector<Record> take(int page, std::size_t queued);

  // Pages that fell more than page_bytes behind, or behind the history
  // kept; they leave the feed as they are returned.
  std::vector<Dropped> dropLagging();

  // Whether `page` has been handed every record there is, the footer
  // included once the game is finished.
  bool caughtUp(int page) const;
  // How far `page` is behind, as dropLagging counts it.
  std::size_t behind(int page) const;

  std::size_t historyBytes() const { return history_bytes_; }
  // The sequence number of the next record published (the header is 0).
  std::uint64_t headSequence() const { return head_sequence_; }

 private:
  struct Entry {
    Record record;
    std::uint64_t offset;  // bytes published before this record
  };
  struct Page {
    std::uint64_t next = 0;           // sequence number of the next record to hand
    std::uint64_t joined_offset = 0;  // bytes published when it joined
    std::size_t queued = 0;           // what its connection held, last reported
  };

  void append(std::string record);
  void trimHistory();
  std::uint64_t offsetOf(std::uint64_t sequence) const;

  LiveLimits limits_;
  Record header_;              // sequence 0, kept while the feed lives
  std::deque<Entry> history_;  // sequences first_kept_ ... head_sequence_ - 1
  std::uint64_t first_kept_ = 1;
  std::uint64_t head_sequence_ = 0;
  std::uint64_t head_offset_ = 0;  // bytes published in all
  std::size_t history_bytes_ = 0;  // of the header and history_
  bool finished_ = false;
  std::map<int, Page> pages_;
  int next_page_ = 0;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_LIVE_LIVE_FEED_H_
