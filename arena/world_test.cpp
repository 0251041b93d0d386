/*
 * Checks the world's rules for absorbing, wind, bouncing, seeding and respawning. The physics
 * tests place clouds by hand under quiet rules, run a single tick or wind call and compare the
 * result with figures worked out beforehand. The seeding tests use the default rules and the
 * random generator instead. Expected figures lean on defaults of Rules, such as the plane's size
 * and the absorb rate, so changing a default can break them.
 */
#include "arena/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace arena {
namespace {

// A world with no rainclouds and no respawns, for clouds placed by hand.
Rules quietRules() {
  Rules rules;
  rules.rainclouds = 0;
  // Zero turns respawning off: World::tick tests for a positive period before it takes the
  // remainder.
  rules.respawn_every = 0;
  rules.tick_seconds = 0.1;
  return rules;
}

// The id is left unset because World::place assigns its own and returns it. The velocity keeps its
// default unless the test sets it afterwards.
WorldCloud cloudAt(double x, double y, double vapour, Kind kind = Kind::RAINCLOUD, int owner = -1) {
  WorldCloud cloud;
  cloud.kind = kind;
  cloud.x = x;
  cloud.y = y;
  cloud.vapour = vapour;
  cloud.owner = owner;
  return cloud;
}

// Looks up by id, since a tick drops vanished clouds and so shifts the places of those after them.
// Null means the cloud is gone.
const WorldCloud* find(const World& world, int id) {
  for (const WorldCloud& cloud : world.clouds()) {
    if (cloud.id == id) return &cloud;
  }
  return nullptr;
}

// Clouds move before they absorb: the centres come to 101 and 109, still well within the two
// radii. The large cloud's speed becomes (1000 - 100) / 110, about 8.18. The small one loses
// vapour at its own velocity, so its speed stays -10.
TEST(WorldTest, LargerCloudAbsorbsAtTheRateWithMomentum) {
  World world(quietRules(), 1);
  WorldCloud big = cloudAt(100, 100, 100, Kind::THUNDERSTORM, 0);
  big.vx = 10;
  const int a = world.place(big);
  WorldCloud small = cloudAt(110, 100, 50);
  small.vx = -10;
  const int b = world.place(small);
  const std::vector<Event> events = world.tick();
  // 100 per second for 0.1 s: 10 vapour moves, bringing its momentum along.
  EXPECT_DOUBLE_EQ(find(world, a)->vapour, 110);
  EXPECT_DOUBLE_EQ(find(world, b)->vapour, 40);
  EXPECT_DOUBLE_EQ(find(world, a)->vx, (10 * 100 - 10 * 10) / 110.0);
  EXPECT_DOUBLE_EQ(find(world, b)->vx, -10);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, Event::ABSORB);
  EXPECT_EQ(events[0].cloud, a);
  EXPECT_EQ(events[0].other, b);
  EXPECT_DOUBLE_EQ(events[0].amount, 10);
}

// A tick could move 10 vapour, but the small cloud holds 4, so 4 is what moves. It is left with 0
// and dropped in the same tick. ABSORB is recorded first, so VANISH is the second event, and its
// other cloud is the last absorber.
TEST(WorldTest, AbsorbedCloudVanishesWithItsLastVapour) {
  World world(quietRules(), 1);
  const int a = world.place(cloudAt(100, 100, 100, Kind::THUNDERSTORM, 0));
  const int b = world.place(cloudAt(105, 100, 4));
  const std::vector<Event> events = world.tick();
  EXPECT_EQ(find(world, b), nullptr);
  EXPECT_DOUBLE_EQ(find(world, a)->vapour, 104);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].type, Event::VANISH);
  EXPECT_EQ(events[1].cloud, b);
  EXPECT_EQ(events[1].other, a);
}

// Touching is the boundary case: the distance of 30 equals the radii's sum of 20 + 10, and overlap
// must be strict. The last two cases do overlap, and are ruled out by equal vapour and by having
// no thunderstorm.
TEST(WorldTest, OnlyOverlappingUnequalPairsWithAThunderstormAbsorb) {
  struct Case {
    const char* name;
    WorldCloud first, second;
  };
  // Radii are 2 * sqrt(vapour): 20 for 100, 10 for 25.
  const Case cases[] = {
      {"apart", cloudAt(100, 100, 100, Kind::THUNDERSTORM), cloudAt(130.5, 100, 25)},
      {"touching", cloudAt(100, 100, 100, Kind::THUNDERSTORM), cloudAt(130, 100, 25)},
      {"equal vapour", cloudAt(100, 100, 50, Kind::THUNDERSTORM), cloudAt(101, 100, 50)},
      {"two rainclouds", cloudAt(100, 100, 100), cloudAt(101, 100, 25)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world(quietRules(), 1);
    world.place(c.first);
    world.place(c.second);
    EXPECT_TRUE(world.tick().empty());
    EXPECT_DOUBLE_EQ(world.clouds()[0].vapour, c.first.vapour);
    EXPECT_DOUBLE_EQ(world.clouds()[1].vapour, c.second.vapour);
  }
}

// The first wind costs 2 * 20 = 40 and leaves 60. The second would cost exactly 60, and a cost
// must be strictly below the vapour held. A refusal leaves both vapour and velocity as they were.
TEST(WorldTest, WindCostsTwicePerUnitOfChange) {
  World world(quietRules(), 1);
  world.place(cloudAt(100, 100, 100, Kind::THUNDERSTORM, 3));
  EXPECT_EQ(world.applyWind(3, 12, 16), World::WindResult::APPLIED);  // |(12, 16)| = 20
  EXPECT_DOUBLE_EQ(world.cloudOf(3)->vapour, 60);
  EXPECT_DOUBLE_EQ(world.cloudOf(3)->vx, 12);
  EXPECT_DOUBLE_EQ(world.cloudOf(3)->vy, 16);
  EXPECT_EQ(world.applyWind(3, 30, 0), World::WindResult::REFUSED);  // 60 is not below 60
  EXPECT_DOUBLE_EQ(world.cloudOf(3)->vapour, 60);
  EXPECT_DOUBLE_EQ(world.cloudOf(3)->vx, 12);
  // The lowest int is spelled as a subtraction because 2147483648 does not fit an int. The cost is
  // worked out in double, about 6.07e9, so it does not overflow and is simply too dear.
  EXPECT_EQ(world.applyWind(3, -2147483647 - 1, -2147483647 - 1), World::WindResult::REFUSED);
  EXPECT_EQ(world.applyWind(4, 1, 1), World::WindResult::NO_CLOUD);
}

// The centre is what reflects, not the cloud's rim: a cloud may overlap an edge without bouncing.
// The cloud's vapour of 1 must not be below the vanishing limit, or the list read after the tick
// would be empty.
TEST(WorldTest, CloudsBounceOffTheEdges) {
  struct Case {
    double x, y, vx, vy;
    double expected_x, expected_y, expected_vx, expected_vy;
  };
  // Width 800, height 600; 0.1 s per tick.
  const Case cases[] = {
      {5, 300, -100, 0, 5, 300, 100, 0},      // 5 - 10 = -5, reflected to 5
      {795, 300, 100, 0, 795, 300, -100, 0},  // 805 reflected to 795
      {400, 2, 0, -50, 400, 3, 0, 50},        // -3 reflected to 3
      {400, 598, 0, 50, 400, 597, 0, -50},
      {400, 300, 10, 10, 401, 301, 10, 10},  // inside: just moves
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    World world(quietRules(), 1);
    WorldCloud cloud = cloudAt(c.x, c.y, 1);
    cloud.vx = c.vx;
    cloud.vy = c.vy;
    world.place(cloud);
    world.tick();
    const WorldCloud& moved = world.clouds()[0];
    EXPECT_DOUBLE_EQ(moved.x, c.expected_x);
    EXPECT_DOUBLE_EQ(moved.y, c.expected_y);
    EXPECT_DOUBLE_EQ(moved.vx, c.expected_vx);
    EXPECT_DOUBLE_EQ(moved.vy, c.expected_vy);
  }
}

TEST(WorldTest, SameSeedSameWorld) {
  auto make = [](std::uint64_t seed) {
    World world(Rules(), seed);
    world.addPlayer(0);
    world.addPlayer(1);
    world.seedRainclouds();
    for (int i = 0; i < 50; ++i) world.tick();
    return world;
  };
  const World a = make(42), b = make(42), c = make(43);
  ASSERT_EQ(a.clouds().size(), b.clouds().size());
  for (std::size_t i = 0; i < a.clouds().size(); ++i) {
    // Compared exactly, without tolerance: equal seeds give the same draws, and the same
    // arithmetic follows in the same order. Adding players or rainclouds in another order would
    // change which draws each cloud gets.
    EXPECT_EQ(a.clouds()[i].x, b.clouds()[i].x);
    EXPECT_EQ(a.clouds()[i].vapour, b.clouds()[i].vapour);
  }
  EXPECT_NE(a.clouds()[0].x, c.clouds()[0].x);
}

TEST(WorldTest, SeedingPlacesEveryCloudInsideAndPlayersApart) {
  World world(Rules(), 9);
  world.addPlayer(0);
  world.addPlayer(1);
  world.seedRainclouds();
  // Two players and the default 30 rainclouds. No tick has run, so the clouds are still where
  // seeding put them.
  ASSERT_EQ(world.clouds().size(), 32u);
  for (const WorldCloud& cloud : world.clouds()) {
    EXPECT_GE(cloud.x, 0);
    EXPECT_LE(cloud.x, world.rules().width);
    EXPECT_GE(cloud.y, 0);
    EXPECT_LE(cloud.y, world.rules().height);
    if (cloud.kind == Kind::RAINCLOUD) {
      EXPECT_GE(cloud.vapour, world.rules().raincloud_min_vapour);
      EXPECT_LT(cloud.vapour, world.rules().raincloud_max_vapour);
    }
  }
  const WorldCloud& p0 = *world.cloudOf(0);
  const WorldCloud& p1 = *world.cloudOf(1);
  // Player 1 is placed when player 0's cloud is the only other one, so a free place is soon found
  // within the 200 tries. On a crowded plane the last try may overlap.
  EXPECT_GE(std::hypot(p0.x - p1.x, p0.y - p1.y), world.radiusOf(p0) + world.radiusOf(p1));
}

// The world starts without rainclouds because seedRainclouds is not called. Tick 1 is no multiple
// of 2 and adds nothing; tick 2 finds 0 of 1 and spawns; tick 4 finds 1 of 1 and does not.
TEST(WorldTest, RaincloudsComeBackWhileFewerThanAtTheStart) {
  Rules rules = quietRules();
  rules.rainclouds = 1;
  rules.respawn_every = 2;
  World world(rules, 5);
  world.tick();
  EXPECT_TRUE(world.clouds().empty());
  const std::vector<Event> events = world.tick();
  ASSERT_EQ(world.clouds().size(), 1u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, Event::SPAWN);
  world.tick();
  world.tick();
  EXPECT_EQ(world.clouds().size(), 1u);  // one at the start's count: no more
}

}  // namespace
}  // namespace arena
