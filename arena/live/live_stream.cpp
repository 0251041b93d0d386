/*
 * Each pump() moves records from the feed to the links, then drops laggards, then judges whether
 * the end is reached. The caller repeats it while it says OWED and answers CLOSE with closeAll().
 */
#include "arena/live/live_stream.h"

#include <ostream>
#include <utility>
#include <vector>

namespace arena {

void LiveStream::finish(std::string footer, Time deadline) {
  feed_.finish(std::move(footer));
  deadline_ = deadline;
}

int LiveStream::join() {
  const int page = feed_.join();
  pages_.insert(page);
  return page;
}

bool LiveStream::leave(int page) {
  feed_.leave(page);
  return pages_.erase(page) != 0;
}

LiveStream::Next LiveStream::pump(LivePageLinks& links, Time now) {
  bool owed = false;
  // A connection that fails while it is sent to may end its page at once.
  const std::vector<int> pages(pages_.begin(), pages_.end());
  for (const int page : pages) {
    // Skipped before owed is updated, so a page already closing cannot hold back CLOSE.
    if (!links.isOpen(page)) continue;
    for (const LiveFeed::Record& record : feed_.take(page, links.queued(page))) {
      links.send(page, record);
    }
    // Bytes still queued count as owed even when the feed has nothing left for the page.
    owed = owed || !feed_.caughtUp(page) || links.queued(page) > 0;
  }
  for (const LiveFeed::Dropped& dropped : feed_.dropLagging()) {
    err_ << "arena: live view: page " << dropped.page + 1 << " dropped: " << dropped.why
         << std::endl;
    if (pages_.erase(dropped.page) == 0) continue;
    links.close(dropped.page, kLiveClosePolicy, "dropped: " + dropped.why.substr(0, 100));
  }
  if (feed_.finished() && !ended_ && (!owed || now >= deadline_)) return Next::CLOSE;
  return owed ? Next::OWED : Next::IDLE;
}

void LiveStream::closeAll(LivePageLinks& links) {
  // Set before any close(), so a pump() from here on cannot say CLOSE again while pages remain
  // listed.
  ended_ = true;
  const std::vector<int> pages(pages_.begin(), pages_.end());
  for (const int page : pages) links.close(page, kLiveCloseNormal, "the game is over");
}

}  // namespace arena
