/*
 * Keeps one numbered sequence of records and a cursor into it for each page. Records enter through
 * append, which numbers them, advances the running byte offset and trims old ones; take moves a
 * page's cursor forward and notes what its connection holds. Lag is a difference of byte offsets,
 * so it costs no walk over the records. dropLagging judges pages by the cursor and the held bytes
 * that the last take left.
 */
#include "arena/live/live_feed.h"

#include <algorithm>
#include <utility>

namespace arena {

LiveFeed::LiveFeed(const LiveLimits& limits) : limits_(limits) {}

void LiveFeed::publish(std::string record) {
  if (!finished_) append(std::move(record));
}

void LiveFeed::finish(std::string footer) {
  if (finished_) return;
  append(std::move(footer));
  finished_ = true;
}

void LiveFeed::append(std::string text) {
  // Read before the move below, which leaves `text` without its contents.
  const std::size_t size = text.size();
  Record record = std::make_shared<const std::string>(std::move(text));
  // The first record goes to header_ and not to history_, so trimming cannot reach it.
  if (head_sequence_ == 0) {
    header_ = std::move(record);
  } else {
    history_.push_back({std::move(record), head_offset_});
  }
  head_offset_ += size;
  ++head_sequence_;
  history_bytes_ += size;
  trimHistory();
}

// The header's bytes count though it is never dropped. With a limit of 55 and records of 10, the
// header and four ticks make 50; a fifth makes 60, and the oldest tick goes.
void LiveFeed::trimHistory() {
  while (history_bytes_ > limits_.history_bytes && history_.size() > 1) {
    history_bytes_ -= history_.front().record->size();
    history_.pop_front();
    ++first_kept_;
  }
}

// A trimmed sequence maps to the oldest record kept, which understates how far back it was. With
// first_kept_ at 7, sequence 9 is history_[2].
std::uint64_t LiveFeed::offsetOf(std::uint64_t sequence) const {
  if (sequence == 0) return 0;
  if (sequence >= head_sequence_) return head_offset_;
  if (sequence < first_kept_) return history_.empty() ? head_offset_ : history_.front().offset;
  return history_[static_cast<std::size_t>(sequence - first_kept_)].offset;
}

int LiveFeed::join() {
  const int page = next_page_++;
  Page& entry = pages_[page];
  entry.joined_offset = head_offset_;
  return page;
}

void LiveFeed::leave(int page) { pages_.erase(page); }

std::vector<LiveFeed::Record> LiveFeed::take(int page, std::size_t queued) {
  std::vector<Record> out;
  const auto it = pages_.find(page);
  if (it == pages_.end()) return out;
  Page& p = it->second;
  // Each size is added after its record is handed, so the last one may cross the limit: with a
  // limit of 25, 14 queued and records of 10, two go out and `held` ends at 34.
  std::size_t held = queued;
  while (held < limits_.hand_bytes) {
    const Record* next = nullptr;
    if (p.next == 0) {
      if (!header_) break;
      next = &header_;
    } else if (p.next < first_kept_) {
      break;  // lost; dropLagging says so
    } else if (p.next < head_sequence_) {
      next = &history_[static_cast<std::size_t>(p.next - first_kept_)].record;
    } else {
      break;
    }
    out.push_back(*next);
    held += (*next)->size();
    // A page that joins once the history is trimmed goes on from the oldest
    // record kept: it has missed nothing it was owed.
    p.next = p.next == 0 ? first_kept_ : p.next + 1;
  }
  // What was just handed counts as unwritten until the next take reports a new figure.
  p.queued = held;
  return out;
}

std::size_t LiveFeed::behind(int page) const {
  const auto it = pages_.find(page);
  if (it == pages_.end()) return 0;
  const Page& p = it->second;
  // A page that joins at offset 310 starts with no lag, though its cursor is at 0. Once its cursor
  // passes that point, the cursor's offset counts.
  const std::uint64_t from = std::max(offsetOf(p.next), p.joined_offset);
  return static_cast<std::size_t>(head_offset_ - std::min(from, head_offset_)) + p.queued;
}

bool LiveFeed::caughtUp(int page) const {
  const auto it = pages_.find(page);
  if (it == pages_.end()) return false;
  const Page& p = it->second;
  return p.next == 0 ? head_sequence_ == 0 : p.next >= head_sequence_;
}

std::vector<LiveFeed::Dropped> LiveFeed::dropLagging() {
  std::vector<Dropped> dropped;
  for (auto it = pages_.begin(); it != pages_.end();) {
    const Page& p = it->second;
    std::string why;
    // Tested before the lag, which offsetOf would understate here. A cursor at 0 is exempt, as
    // take moves it from the header straight to the oldest record kept.
    if (p.next != 0 && p.next < first_kept_) {
      why = "fell behind the " + std::to_string(limits_.history_bytes) +
            " bytes of the game kept for pages";
    } else {
      const std::size_t lag = behind(it->first);
      if (lag > limits_.page_bytes) {
        why = std::to_string(lag) + " bytes behind the game (the limit is " +
              std::to_string(limits_.page_bytes) + ")";
      }
    }
    if (why.empty()) {
      ++it;
      continue;
    }
    dropped.push_back({it->first, why});
    it = pages_.erase(it);
  }
  return dropped;
}

}  // namespace arena
