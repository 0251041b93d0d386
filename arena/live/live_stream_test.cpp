// What the live view's pages are sent and when they are closed, over fake
// connections: no socket, no thread, the time given.

#include "arena/live/live_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace arena {
namespace {

using Time = LiveStream::Time;
const Time kStart = Time() + std::chrono::hours(1);

// Connections that keep what each page was sent and how it was closed; a
// page's connection holds what it was sent until the test has it written.
class FakeLinks : public LivePageLinks {
 public:
  struct Closed {
    int page;
    std::uint16_t code;
    std::string reason;
    bool operator==(const Closed& o) const {
      return page == o.page && code == o.code && reason == o.reason;
    }
  };

  bool isOpen(int page) const override { return shut_.count(page) == 0; }
  std::size_t queued(int page) const override {
    const auto it = held_.find(page);
    return it == held_.end() ? 0 : it->second;
  }
  void send(int page, const LiveFeed::Record& record) override {
    sent_[page].push_back(*record);
    held_[page] += record->size();
  }
  void close(int page, std::uint16_t code, const std::string& reason) override {
    closed_.push_back({page, code, reason});
  }

  // The page's connection writes out all it holds.
  void write(int page) { held_[page] = 0; }
  // The page's connection is closing: it takes no more messages.
  void shut(int page) { shut_.insert(page); }
  // What `page` was sent since the last call.
  std::vector<std::string> takeSent(int page) {
    std::vector<std::string> sent = std::move(sent_[page]);
    sent_[page].clear();
    return sent;
  }
  const std::vector<Closed>& closed() const { return closed_; }

 private:
  std::map<int, std::vector<std::string>> sent_;
  std::map<int, std::size_t> held_;
  std::set<int> shut_;
  std::vector<Closed> closed_;
};

LiveLimits limits(std::size_t history, std::size_t page, std::size_t hand) {
  LiveLimits l;
  l.history_bytes = history;
  l.page_bytes = page;
  l.hand_bytes = hand;
  return l;
}

// A record of ten bytes that names itself: "t3........".
std::string record(const std::string& name) {
  std::string text = name;
  text.resize(10, '.');
  return text;
}

std::vector<std::string> records(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& name : names) out.push_back(record(name));
  return out;
}

TEST(LiveStreamTest, EachPageIsSentWhatItsConnectionTakesInOrder) {
  std::ostringstream err;
  LiveStream stream(err, limits(1 << 20, 1 << 20, 25));
  FakeLinks links;
  const int page = stream.join();
  EXPECT_EQ(stream.pump(links, kStart), LiveStream::Next::IDLE);  // nothing published yet
  for (const char* name : {"h", "t0", "t1", "t2"}) stream.publish(record(name));
  // 30 bytes held reach the limit of 25 with the third record.
  EXPECT_EQ(stream.pump(links, kStart), LiveStream::Next::OWED);
  EXPECT_EQ(links.takeSent(page), records({"h", "t0", "t1"}));
  EXPECT_EQ(stream.pump(links, kStart), LiveStream::Next::OWED);
  EXPECT_TRUE(links.takeSent(page).empty());  // its connection has not written yet
  links.write(page);
  EXPECT_EQ(stream.pump(links, kStart), LiveStream::Next::OWED);  // t2 held, unwritten
  EXPECT_EQ(links.takeSent(page), records({"t2"}));
  links.write(page);
  EXPECT_EQ(stream.pump(links, kStart), LiveStream::Next::IDLE);
  const int late = stream.join();
  EXPECT_EQ(stream.pump(links, kStart), LiveStream::Next::OWED);
  EXPECT_EQ(links.takeSent(late), records({"h", "t0", "t1"}));
  EXPECT_TRUE(links.takeSent(page).empty());
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(links.closed().empty());
}

TEST(LiveStreamTest, APageTooFarBehindIsDroppedAndTheOthersGoOn) {
  std::ostringstream err;
  LiveStream stream(err, limits(1 << 20, 45, 25));
  FakeLinks links;
  const int stalled = stream.join();
  const int reading = stream.join();
  for (int i = 0; i < 6; ++i) {
    stream.publish(record("t" + std::to_string(i)));
    stream.pump(links, kStart);
    links.write(reading);
  }
  EXPECT_EQ(err.str(),
            "arena: live view: page 1 dropped: 50 bytes behind the game (the limit is 45)\n");
  EXPECT_EQ(links.closed(),
            (std::vector<FakeLinks::Closed>{
                {stalled, 1008, "dropped: 50 bytes behind the game (the limit is 45)"}}));
  EXPECT_EQ(stream.pages(), 1);
  EXPECT_FALSE(stream.leave(stalled));  // its end, when it comes, finds it gone
  EXPECT_EQ(links.takeSent(stalled), records({"t0", "t1", "t2"}));
  EXPECT_EQ(links.takeSent(reading), records({"t0", "t1", "t2", "t3", "t4", "t5"}));
  EXPECT_EQ(stream.pump(links, kStart), LiveStream::Next::IDLE);
  EXPECT_TRUE(stream.leave(reading));
  EXPECT_EQ(stream.pages(), 0);
}

// After the game: the pages are closed once none is owed anything, or once
// the grace is over whatever they owe; never twice.
TEST(LiveStreamTest, ThePagesAreClosedOnceTheyHaveTheGameOrTheGraceIsOver) {
  const Time deadline = kStart + std::chrono::seconds(5);
  struct Case {
    std::string name;
    bool finished;
    bool written;  // the page's connection wrote out all it was sent
    bool shut;     // the page's connection takes no more messages
    Time now;
    bool ended;  // the pages were closed before
    LiveStream::Next next;
  };
  const Case cases[] = {
      {"the game goes on", false, true, false, kStart, false, LiveStream::Next::IDLE},
      {"the game goes on, a page owed", false, false, false, kStart, false, LiveStream::Next::OWED},
      {"over and sent", true, true, false, kStart, false, LiveStream::Next::CLOSE},
      {"over, a page owed", true, false, false, deadline - std::chrono::milliseconds(1), false,
       LiveStream::Next::OWED},
      {"over, a page owed at the deadline", true, false, false, deadline, false,
       LiveStream::Next::CLOSE},
      {"over, a page owed after the deadline", true, false, false,
       deadline + std::chrono::seconds(1), false, LiveStream::Next::CLOSE},
      {"over, the only page closing", true, false, true, kStart, false, LiveStream::Next::CLOSE},
      {"over and closed already", true, true, false, kStart, true, LiveStream::Next::IDLE},
      {"closed already, a page owed", true, false, false, deadline, true, LiveStream::Next::OWED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream err;
    LiveStream stream(err, limits(1 << 20, 1 << 20, 1 << 20));
    FakeLinks links;
    const int page = stream.join();
    stream.publish(record("h"));
    stream.publish(record("t0"));
    if (c.finished) stream.finish(record("f"), deadline);
    stream.pump(links, kStart);
    if (c.written) links.write(page);
    if (c.shut) links.shut(page);
    if (c.ended) stream.closeAll(links);
    EXPECT_EQ(stream.pump(links, c.now), c.next);
  }
}

TEST(LiveStreamTest, AtTheEndEveryPageFollowingIsClosedAsTheGameIsOver) {
  std::ostringstream err;
  LiveStream stream(err, limits(1 << 20, 15, 1 << 20));
  FakeLinks links;
  const int first = stream.join();
  const int dropped = stream.join();
  const int third = stream.join();
  stream.publish(record("h"));
  stream.pump(links, kStart);
  links.write(first);
  links.write(third);
  stream.finish(record("f"), kStart);
  EXPECT_EQ(stream.pump(links, kStart), LiveStream::Next::CLOSE);  // the grace is over
  EXPECT_FALSE(stream.ended());
  stream.closeAll(links);
  EXPECT_TRUE(stream.ended());
  EXPECT_EQ(links.closed(),
            (std::vector<FakeLinks::Closed>{
                {dropped, 1008, "dropped: 20 bytes behind the game (the limit is 15)"},
                {first, 1000, "the game is over"},
                {third, 1000, "the game is over"}}));
  EXPECT_EQ(stream.pages(), 2);  // until their connections end
}

}  // namespace
}  // namespace arena
