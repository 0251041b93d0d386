// The live view's places for connections, without sockets: the cap, and
// the oldest connection that has sent no request giving its place up.

#include "arena/live/live_places.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arena {
namespace {

enum class Op { ADMIT, ASK, REMOVE };

// One event and what the places say to it: for ADMIT, whether it is let in
// and whose place it took (0: none); for REMOVE, whether it was open. Then
// how many are open and whether one more would be let in.
struct Step {
  Op op;
  LivePlaces::Id id;
  bool ok;
  LivePlaces::Id displaced;
  int open;
  bool can_admit;
};

struct Case {
  std::string name;
  std::vector<Step> steps;
};

TEST(LivePlacesTest, TheOldestSilentConnectionGivesItsPlaceToANewcomer) {
  constexpr Op ADMIT = Op::ADMIT;
  constexpr Op ASK = Op::ASK;
  constexpr Op REMOVE = Op::REMOVE;
  const Case cases[] = {
      {"free places are taken in turn",
       {{ADMIT, 1, true, 0, 1, true}, {ADMIT, 2, true, 0, 2, true}, {ADMIT, 3, true, 0, 3, true}}},
      {"when all are taken, the oldest silent one goes",
       {{ADMIT, 1, true, 0, 1, true},
        {ADMIT, 2, true, 0, 2, true},
        {ADMIT, 3, true, 0, 3, true},
        {ADMIT, 4, true, 1, 3, true},
        {ADMIT, 5, true, 2, 3, true}}},
      {"one that has asked keeps its place",
       {{ADMIT, 1, true, 0, 1, true},
        {ADMIT, 2, true, 0, 2, true},
        {ADMIT, 3, true, 0, 3, true},
        {ASK, 1, true, 0, 3, true},
        {ADMIT, 4, true, 2, 3, true},
        {ASK, 3, true, 0, 3, true},
        {ASK, 4, true, 0, 3, false},
        {ADMIT, 5, false, 0, 3, false}}},
      {"every one has asked: newcomers wait until one ends",
       {{ADMIT, 1, true, 0, 1, true},
        {ASK, 1, true, 0, 1, true},
        {ADMIT, 2, true, 0, 2, true},
        {ASK, 2, true, 0, 2, true},
        {ADMIT, 3, true, 0, 3, true},
        {ASK, 3, true, 0, 3, false},
        {ADMIT, 4, false, 0, 3, false},
        {REMOVE, 4, false, 0, 3, false},  // turned away: it held no place
        {REMOVE, 2, true, 0, 2, true},
        {ADMIT, 5, true, 0, 3, true}}},
      {"the order of coming counts, not the id",
       {{ADMIT, 9, true, 0, 1, true},
        {ADMIT, 2, true, 0, 2, true},
        {ADMIT, 5, true, 0, 3, true},
        {ADMIT, 1, true, 9, 3, true},
        {ADMIT, 7, true, 2, 3, true}}},
      {"the end of one that gave its place up finds it gone",
       {{ADMIT, 1, true, 0, 1, true},
        {ADMIT, 2, true, 0, 2, true},
        {ADMIT, 3, true, 0, 3, true},
        {ADMIT, 4, true, 1, 3, true},
        {REMOVE, 1, false, 0, 3, true},
        {REMOVE, 4, true, 0, 2, true},
        {ADMIT, 6, true, 0, 3, true}}},
      {"a request from one not open changes nothing",
       {{ASK, 8, true, 0, 0, true},
        {ADMIT, 8, true, 0, 1, true},
        {ADMIT, 2, true, 0, 2, true},
        {ADMIT, 3, true, 0, 3, true},
        {ADMIT, 4, true, 8, 3, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LivePlaces places(3);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = c.steps[i];
      switch (step.op) {
        case Op::ADMIT: {
          const LivePlaces::Admission admission = places.admit(step.id);
          EXPECT_EQ(admission.admitted, step.ok);
          EXPECT_EQ(admission.displaced.value_or(0), step.displaced);
          EXPECT_EQ(admission.displaced.has_value(), step.displaced != 0);
          break;
        }
        case Op::ASK:
          places.markAsked(step.id);
          break;
        case Op::REMOVE:
          EXPECT_EQ(places.remove(step.id), step.ok);
          break;
      }
      EXPECT_EQ(places.open(), step.open);
      EXPECT_EQ(places.canAdmit(), step.can_admit);
    }
  }
}

TEST(LivePlacesTest, TheCapIsTheNumberGiven) {
  for (const int cap : {1, 4, 32}) {
    SCOPED_TRACE(cap);
    LivePlaces places(cap);
    for (int i = 0; i < cap; ++i) {
      EXPECT_FALSE(places.full());
      places.markAsked(static_cast<LivePlaces::Id>(i));  // not open yet: no effect
      EXPECT_TRUE(places.admit(static_cast<LivePlaces::Id>(i)).admitted);
      places.markAsked(static_cast<LivePlaces::Id>(i));
    }
    EXPECT_TRUE(places.full());
    EXPECT_FALSE(places.canAdmit());
    EXPECT_FALSE(places.admit(1000).admitted);
    EXPECT_EQ(places.open(), cap);
  }
}

}  // namespace
}  // namespace arena
