/*
 * Tests scoring, ordering and steering on clouds parsed from short texts, over a connection whose
 * peer is a script in memory. A filled list goes through insertByVapour, rescore and act in that
 * order, because act looks only at the front element and rescore is what puts the best score
 * there. Bytes sent and replies read are taken from the shared memoryRecord(), so each case makes
 * its own connection before act.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "link/connection.h"
#include "link/socket_layer_memory.h"
#include "testing/clouds.h"
#include "testing/memory_link.h"
#include "world/cloud.h"
#include "world/cloud_list.h"

namespace kelvanor {
namespace {

using net::memoryRecord;
using testing_support::elementsOf;
using testing_support::makeCloud;

// The score when the estimate is infinite or NaN: the conversion to an integer gives this value,
// far below the steering threshold, so act sends nothing.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
const char* const kAtRest200 = "0 0 0 0 200";

// A connection to a peer that answers every command with "OK" and then has
// "NEXT" waiting.
std::unique_ptr<Connection> replyingConnection() {
  net::MemoryScript script;
  // The second line must stay unread; reading more than the one reply would raise the delivered
  // count above the 3 bytes of "OK" and its line feed.
  script.incoming = "OK\nNEXT\n";
  return testing_support::connectToScript(script);
}

TEST(StrategyTest, ScoresAndSteersAsTheInterceptEstimateSays) {
  struct Case {
    const char* own;
    const char* target;
    std::int32_t score;
    const char* wind;  // what act sends for the target alone, "" for nothing
  };
  // In the first row the distance is 50, so t is 25 and the change is 300 / 25 = 12 and 400 / 25 =
  // 16. Its length 20 costs 20 * 200 / 100 = 40; 100 is below 200 - 40, so the score is 100 - 40 =
  // 60.
  const Case cases[] = {
      {kAtRest200, "30 40 0 0 100", 60, "WIND 12 16\n"},
      {kAtRest200, "30 40 0 0 80", 40, ""},  // 40 does not steer
      {kAtRest200, "30 40 0 0 81", 41, "WIND 12 16\n"},
      {kAtRest200, "30 40 0 0 160", -1, ""},  // not less than 200 - 40
      {kAtRest200, "30 40 0 0 159.5", 119, "WIND 12 16\n"},
      {"0 0 0 0 100", "30 40 0 0 20", -20, ""},
      {"0 0 1 0 200", "100 0 0 10 150", 108, "WIND 19 10\n"},
      {kAtRest200, "-27 39 0 0 100", 59, "WIND -11 16\n"},  // truncated toward zero
      {kAtRest200, "5 0 0 0 100", 50, "WIND 25 0\n"},       // t is 2
      {kAtRest200, "6 0 8 0 100", 45, "WIND 27 0\n"},       // nxt_this stored as float first
      {kAtRest200, "2 0 -15 0 100", 90, "WIND 5 0\n"},      // 0.1 as a double
      {kAtRest200, "1 1 0 0 100", kMin, ""},                // t is 0
      {kAtRest200, "0 0 0 0 100", kMin, ""},
      {kAtRest200, "-1 0 0 0 100", kMin, ""},   // t is 0, the change -infinity
      {kAtRest200, "1 0 inf 0 100", kMin, ""},  // t is 0 and inf * 0 is NaN
      {"0 0 0 0 0", "0 0 0 0 3000000000", -1, ""},  // exceeds the own vapour by 2^31 or more
      {kAtRest200, "nan 0 0 0 100", kMin, ""},
      {kAtRest200, "1e39 0 0 0 100", kMin, ""},
      {kAtRest200, "30 40 1e39 0 100", kMin, ""},
      {"0 0 0 0 inf", "30 40 0 0 100", 60, "WIND 12 16\n"},
      {kAtRest200, "30 40 0 0 nan", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.own) + " / " + c.target);
    auto own = makeCloud(c.own);
    auto target = makeCloud(c.target);
    target->computeScore(own.get());
    EXPECT_EQ(target->getScore(), c.score);

    auto connection = replyingConnection();
    CloudList list;
    // The list takes ownership next. Since rescore moves the same objects into the new order, this
    // address must still be the element found afterwards.
    Cloud* borrowed = target.get();
    list.insertByVapour(std::move(target));
    list.rescore(own.get());
    list.act(*connection, own.get());
    EXPECT_EQ(memoryRecord().sent, c.wind);
    // A command reads exactly its one reply line.
    EXPECT_EQ(memoryRecord().delivered, std::string(c.wind).empty() ? 0u : 3u);
    EXPECT_EQ(elementsOf(list), std::vector<const Cloud*>{borrowed});
    EXPECT_EQ(list.getCount(), 1);
  }
}

// The threshold sits in act, so a direct call sends whatever the score. The distance 1.41 is
// truncated to 1, t becomes 0, and both infinite quotients are sent as the least 32-bit integer.
TEST(StrategyTest, SteerTowardsSendsTheEstimateOfAnyScore) {
  auto own = makeCloud(kAtRest200);
  auto connection = replyingConnection();
  makeCloud("1 1 0 0 100")->steerTowards(*connection, own.get());
  EXPECT_EQ(memoryRecord().sent, "WIND -2147483648 -2147483648\n");
}

TEST(StrategyTest, RescoreOrdersByScoreThenVapourThenLine) {
  struct Case {
    const char* name;
    std::vector<const char*> targets;  // in the order of the state's lines
    std::vector<int> order;            // indexes into targets after rescore
    const char* wind;
  };
  // In the first row 100 - 40 and 110 - 50 both give 60, so vapour decides. In the second no
  // vapour is below 160, all score -1, and the two clouds of 170 keep their line order.
  const Case cases[] = {
      {"equal scores, higher vapour first",
       {"30 40 0 0 100", "5 0 0 0 110"},
       {1, 0},
       "WIND 25 0\n"},
      {"none qualifies",
       {"30 40 0 0 170", "30 40 0 0 190", "30 40 0 0 170", "30 40 0 0 180"},
       {1, 3, 0, 2},
       ""},
      {"qualifying below -1", {"30 40 0 0 30", "30 40 0 0 190"}, {1, 0}, ""},  // -10 behind -1
      {"best of three",
       {"30 40 0 0 60", "30 40 0 0 120", "30 40 0 0 90"},
       {1, 2, 0},
       "WIND 12 16\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto own = makeCloud(kAtRest200);
    CloudList list;
    std::vector<const Cloud*> made;
    for (const char* fields : c.targets) {
      auto cloud = makeCloud(fields);
      made.push_back(cloud.get());
      list.insertByVapour(std::move(cloud));
    }
    list.rescore(own.get());
    std::vector<const Cloud*> expected;
    for (int index : c.order) expected.push_back(made[index]);
    EXPECT_EQ(elementsOf(list), expected);
    EXPECT_EQ(list.getCount(), static_cast<std::int32_t>(made.size()));

    auto connection = replyingConnection();
    list.act(*connection, own.get());
    EXPECT_EQ(memoryRecord().sent, c.wind);
    // act takes the front element out and inserts it again by score, which must bring it back to
    // the front.
    EXPECT_EQ(elementsOf(list), expected);
  }
}

// rescore replaces both end nodes even here, and the state number has to survive that. act returns
// before it uses the connection.
TEST(StrategyTest, EmptyListSendsNothing) {
  auto own = makeCloud(kAtRest200);
  auto connection = replyingConnection();
  CloudList list;
  list.setStateNumber(4);
  list.rescore(own.get());
  list.act(*connection, own.get());
  EXPECT_EQ(list.first(), nullptr);
  EXPECT_EQ(list.getCount(), 0);
  EXPECT_EQ(list.getStateNumber(), 4);
  EXPECT_EQ(memoryRecord().sent, "");
  EXPECT_EQ(memoryRecord().receiveCalls, 0);
}

}  // namespace
}  // namespace kelvanor
