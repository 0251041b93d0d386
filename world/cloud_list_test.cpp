/*
 * Checks CloudList through its public calls: the order its two inserts produce, removal by
 * position, clearing, the state numbers and the printed dump. Clouds are built from field text and
 * move into the list as std::unique_ptr, while the order tests keep raw pointers to them.
 * Comparing those pointers with elementsOf() tests identity, which tells apart elements of equal
 * vapour or score. Each test builds its own list, so no state passes between tests.
 */
#include "world/cloud_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "testing/clouds.h"

namespace kelvanor {
namespace {

using testing_support::elementsOf;
using testing_support::makeCloud;
using testing_support::vapoursOf;

// A target at (30, 40) at rest scores its vapour less 40 against this own
// cloud while that is below 160, and -1 from 160 on.
std::unique_ptr<Cloud> ownCloud() { return makeCloud("0 0 0 0 200"); }
// The own cloud is destroyed on return; callers rely just on the score already stored in the
// result, such as 10 for vapour 50.
std::unique_ptr<Cloud> scoredCloud(int vapour) {
  auto cloud = makeCloud("30 40 0 0 " + std::to_string(vapour));
  auto own = ownCloud();
  cloud->computeScore(own.get());
  return cloud;
}

TEST(CloudListTest, NewListIsEmpty) {
  CloudList list;
  EXPECT_EQ(list.first(), nullptr);
  EXPECT_EQ(list.getCount(), 0);
  EXPECT_EQ(list.getStateNumber(), 0);
  EXPECT_EQ(list.getPreviousStateNumber(), 0);
  testing::internal::CaptureStdout();
  list.printAll();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  list.clear();
  EXPECT_EQ(list.first(), nullptr);
  EXPECT_EQ(list.popAt(1), nullptr);
}

TEST(CloudListTest, InsertByVapourPutsLaterEqualsFirst) {
  CloudList list;
  std::vector<const Cloud*> inserted;
  for (int vapour : {5, 3, 5, 1}) {
    auto cloud = makeCloud("0 0 0 0 " + std::to_string(vapour));
    // The address must be taken before the move, which leaves `cloud` null.
    inserted.push_back(cloud.get());
    list.insertByVapour(std::move(cloud));
  }
  // A, B, C, D with vapour 5, 3, 5, 1 give D, B, C, A.
  const std::vector<const Cloud*> expected = {inserted[3], inserted[1], inserted[2], inserted[0]};
  EXPECT_EQ(elementsOf(list), expected);
  EXPECT_EQ(list.getCount(), 4);
}

TEST(CloudListTest, InsertByScorePutsLaterEqualsFirst) {
  CloudList list;
  std::vector<const Cloud*> inserted;
  // -1 passes A and lands last; the second 10 stops at A, its equal, and goes in front of it; 50
  // stops at the first element.
  for (int vapour : {50, 160, 50, 90}) {  // scores 10, -1, 10, 50
    auto cloud = scoredCloud(vapour);
    inserted.push_back(cloud.get());
    list.insertByScore(std::move(cloud));
  }
  // The expected order rests on these scores, so a mismatch ends the test here. The pointers are
  // still valid because the list now owns the clouds.
  const std::vector<int> scores = {10, -1, 10, 50};
  for (std::size_t i = 0; i < inserted.size(); ++i) ASSERT_EQ(inserted[i]->getScore(), scores[i]);
  // A, B, C, D give D, C, A, B.
  const std::vector<const Cloud*> expected = {inserted[3], inserted[2], inserted[0], inserted[1]};
  EXPECT_EQ(elementsOf(list), expected);
  EXPECT_EQ(list.getCount(), 4);
}

TEST(CloudListTest, PopAtHandsOutTheElementAtAPosition) {
  struct Case {
    int size;
    std::int32_t position;
    int popped;  // index of the element handed out, or -1 for none
  };
  // Size 2 with position 3 asks for the place just past the last element, where the tail sentinel
  // stands, and must give null.
  const Case cases[] = {
      {1, 1, 0}, {0, 1, -1}, {2, 3, -1}, {3, 2, 1}, {3, 3, 2}, {2, 0, 0}, {2, -5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " position " << c.position);
    CloudList list;
    // Inserting the largest vapour first sends each later one to the front, so size 3 yields 1, 2,
    // 3 and index i stands at position i + 1.
    for (int i = c.size; i > 0; --i) list.insertByVapour(makeCloud("0 0 0 0 " + std::to_string(i)));
    std::vector<const Cloud*> before = elementsOf(list);
    std::unique_ptr<Cloud> popped = list.popAt(c.position);
    if (c.popped < 0) {
      EXPECT_EQ(popped, nullptr);
      EXPECT_EQ(elementsOf(list), before);
      EXPECT_EQ(list.getCount(), c.size);
    } else {
      EXPECT_EQ(popped.get(), before[c.popped]);
      before.erase(before.begin() + c.popped);
      EXPECT_EQ(elementsOf(list), before);
      EXPECT_EQ(list.getCount(), c.size - 1);
    }
  }
}

TEST(CloudListTest, PopAtThenInsertByScoreKeepsTheOrder) {
  CloudList list;
  for (int vapour : {50, 160, 90, 70}) list.insertByScore(scoredCloud(vapour));
  const std::vector<const Cloud*> before = elementsOf(list);
  // The popped record still carries its old `next`, so the insert has to relink it. Scores 50, 30,
  // 10, -1 put it back in front.
  list.insertByScore(list.popAt(1));
  EXPECT_EQ(elementsOf(list), before);
  EXPECT_EQ(list.getCount(), 4);
}

TEST(CloudListTest, StateNumbersMoveOn) {
  CloudList list;
  list.setStateNumber(7);
  // Skipping 8 shows that the previous number is the stored 7, not the new number less one.
  list.setStateNumber(9);
  EXPECT_EQ(list.getStateNumber(), 9);
  EXPECT_EQ(list.getPreviousStateNumber(), 7);
}

TEST(CloudListTest, ClearFreesElementsAndKeepsStateNumbers) {
  CloudList list;
  list.setStateNumber(3);
  list.setStateNumber(4);
  for (int vapour : {1, 2, 3}) list.insertByVapour(makeCloud("0 0 0 0 " + std::to_string(vapour)));
  list.clear();
  EXPECT_EQ(list.first(), nullptr);
  EXPECT_EQ(list.getCount(), 0);
  EXPECT_EQ(list.getStateNumber(), 4);
  EXPECT_EQ(list.getPreviousStateNumber(), 3);
  // An insert after clear() needs the two sentinels to be linked to each other again.
  list.insertByVapour(makeCloud("0 0 0 0 8"));
  EXPECT_EQ(vapoursOf(list), std::vector<float>{8});
}

TEST(CloudListTest, PrintAllDumpsFrontToBack) {
  CloudList list;
  list.insertByVapour(makeCloud("1 2 3 4 20"));
  list.insertByVapour(makeCloud("5 6 7 8 10"));
  testing::internal::CaptureStdout();
  list.printAll();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Position: 5, 6\nVelocity: 7, 8\nVapour: 10\nScore: -1\n\n"
            "Position: 1, 2\nVelocity: 3, 4\nVapour: 20\nScore: -1\n\n");
}

}  // namespace
}  // namespace kelvanor
