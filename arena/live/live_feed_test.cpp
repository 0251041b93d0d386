// The live view's history and pages, without sockets.

#include "arena/live/live_feed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arena {
namespace {

LiveLimits limits(std::size_t history, std::size_t page, std::size_t hand) {
  LiveLimits l;
  l.history_bytes = history;
  l.page_bytes = page;
  l.hand_bytes = hand;
  return l;
}

// A record of `size` bytes that names itself: "t3......".
std::string record(const std::string& name, std::size_t size = 10) {
  std::string text = name;
  text.resize(size, '.');
  return text;
}

std::vector<std::string> texts(const std::vector<LiveFeed::Record>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r->substr(0, r->find('.')));
  return out;
}

// Everything due for `page`, as if its connection wrote each batch at once.
std::vector<std::string> drain(LiveFeed& feed, int page) {
  std::vector<std::string> all;
  for (;;) {
    const std::vector<std::string> batch = texts(feed.take(page, 0));
    if (batch.empty()) return all;
    all.insert(all.end(), batch.begin(), batch.end());
  }
}

TEST(LiveFeedTest, LatePageGetsTheGameSoFarThenFollowsToTheFooter) {
  LiveFeed feed(limits(1 << 20, 1 << 20, 1 << 20));
  const int early = feed.join();
  feed.publish(record("h"));
  feed.publish(record("t0"));
  EXPECT_EQ(drain(feed, early), (std::vector<std::string>{"h", "t0"}));
  feed.publish(record("t1"));
  const int late = feed.join();
  EXPECT_EQ(drain(feed, late), (std::vector<std::string>{"h", "t0", "t1"}));
  EXPECT_TRUE(feed.caughtUp(late));
  feed.publish(record("t2"));
  EXPECT_FALSE(feed.caughtUp(late));
  feed.finish(record("f"));
  feed.publish(record("after"));  // nothing goes after the footer
  EXPECT_EQ(drain(feed, early), (std::vector<std::string>{"t1", "t2", "f"}));
  EXPECT_EQ(drain(feed, late), (std::vector<std::string>{"t2", "f"}));
  EXPECT_TRUE(feed.caughtUp(early));
  EXPECT_TRUE(feed.caughtUp(late));
  EXPECT_TRUE(feed.finished());
  EXPECT_TRUE(feed.dropLagging().empty());
}

TEST(LiveFeedTest, HandsWholeRecordsWhileTheConnectionHoldsLessThanTheLimit) {
  struct Case {
    std::size_t queued;
    std::vector<std::string> handed;
  };
  const Case cases[] = {
      {0, {"h", "t0", "t1"}},  // 30 bytes reach the limit of 25 with the third
      {14, {"h", "t0"}},
      {15, {"h"}},
      {24, {"h"}},  // below the limit: at least one, however long
      {25, {}},
      {1000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queued);
    LiveFeed feed(limits(1 << 20, 1 << 20, 25));
    const int page = feed.join();
    for (const char* name : {"h", "t0", "t1", "t2", "t3"}) feed.publish(record(name));
    EXPECT_EQ(texts(feed.take(page, c.queued)), c.handed);
  }
}

TEST(LiveFeedTest, StalledPageIsDroppedAndOneReadingAlongIsNot) {
  LiveFeed feed(limits(1 << 20, 100, 30));
  const int reading = feed.join();
  const int stalled = feed.join();
  feed.publish(record("h"));
  std::vector<int> dropped;
  for (int tick = 0; tick < 20 && dropped.empty(); ++tick) {
    feed.publish(record("t" + std::to_string(tick)));
    // The reading page's connection writes all it gets; the stalled one's
    // holds everything it was handed.
    drain(feed, reading);
    const std::size_t held = feed.behind(stalled) > 0 ? 30 : 0;
    feed.take(stalled, held);
    for (const LiveFeed::Dropped& d : feed.dropLagging()) {
      dropped.push_back(d.page);
      EXPECT_NE(d.why.find("behind the game (the limit is 100)"), std::string::npos) << d.why;
    }
  }
  EXPECT_EQ(dropped, std::vector<int>{stalled});
  EXPECT_FALSE(feed.has(stalled));
  EXPECT_TRUE(feed.take(stalled, 0).empty());
  EXPECT_TRUE(feed.has(reading));
  EXPECT_EQ(feed.behind(reading), 0u);
}

TEST(LiveFeedTest, LimitsSetLaterAreTheOnesThatCount) {
  // Records of 100 bytes: a page 300 bytes behind is over the limit it was
  // made with, and within a larger one set before the game.
  for (const std::size_t page_bytes : {std::size_t{150}, std::size_t{1000}}) {
    SCOPED_TRACE(page_bytes);
    LiveFeed feed(limits(1 << 20, 150, 50));
    feed.setLimits(limits(1 << 20, page_bytes, 50));
    const int stalled = feed.join();
    for (int tick = 0; tick < 3; ++tick) feed.publish(record("t" + std::to_string(tick), 100));
    EXPECT_EQ(feed.behind(stalled), 300u);
    EXPECT_EQ(feed.dropLagging().size(), page_bytes < 300 ? 1u : 0u);
  }
}

TEST(LiveFeedTest, TheGameBeforeAPageJoinedIsNotCountedAgainstIt) {
  LiveFeed feed(limits(1 << 20, 50, 20));
  feed.publish(record("h"));
  for (int tick = 0; tick < 30; ++tick) feed.publish(record("t" + std::to_string(tick)));
  const int late = feed.join();  // owed 310 bytes, six times its limit
  EXPECT_TRUE(feed.dropLagging().empty());
  feed.take(late, 0);
  feed.publish(record("t30"));
  EXPECT_TRUE(feed.dropLagging().empty());
  // Catching up slower than the game goes on drops it in the end.
  for (int tick = 31; tick < 40; ++tick) feed.publish(record("t" + std::to_string(tick)));
  const std::vector<LiveFeed::Dropped> dropped = feed.dropLagging();
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].page, late);
}

TEST(LiveFeedTest, HistoryIsBoundedAndKeepsTheHeader) {
  LiveFeed feed(limits(55, 1 << 20, 1 << 20));
  const int slow = feed.join();
  feed.publish(record("h"));
  feed.take(slow, 0);  // the header and nothing more: it stops there
  for (int tick = 0; tick < 10; ++tick) {
    feed.publish(record("t" + std::to_string(tick)));
    EXPECT_LE(feed.historyBytes(), 55u);
  }
  // The header and the four newest ticks fit in 55 bytes.
  const int late = feed.join();
  EXPECT_EQ(drain(feed, late), (std::vector<std::string>{"h", "t6", "t7", "t8", "t9"}));
  const std::vector<LiveFeed::Dropped> dropped = feed.dropLagging();
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].page, slow);
  EXPECT_NE(dropped[0].why.find("fell behind the 55 bytes"), std::string::npos) << dropped[0].why;
}

TEST(LiveFeedTest, ARecordLargerThanTheHistoryIsStillKept) {
  LiveFeed feed(limits(20, 1 << 20, 1 << 20));
  feed.publish(record("h", 15));
  feed.publish(record("big", 100));
  const int page = feed.join();
  EXPECT_EQ(drain(feed, page), (std::vector<std::string>{"h", "big"}));
}

TEST(LiveFeedTest, APageThatLeavesIsForgotten) {
  LiveFeed feed(limits(1 << 20, 10, 5));
  const int page = feed.join();
  const int other = feed.join();
  EXPECT_EQ(feed.pages(), 2u);
  feed.leave(page);
  feed.publish(record("h", 50));
  EXPECT_FALSE(feed.has(page));
  EXPECT_TRUE(feed.take(page, 0).empty());
  EXPECT_EQ(feed.behind(page), 0u);
  EXPECT_FALSE(feed.caughtUp(page));
  const std::vector<LiveFeed::Dropped> dropped = feed.dropLagging();
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].page, other);
  EXPECT_EQ(feed.pages(), 0u);
}

}  // namespace
}  // namespace arena
