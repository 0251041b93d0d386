/*
 * Checks the world's tick, winds and seeding in two ways. Small worlds of hand-placed clouds have
 * outcomes worked out by hand. Large seeded worlds are compared with plainTick() and
 * plainSeeding(), slower versions without the shortcuts. Those comparisons are exact, so the plain
 * versions must keep the same arithmetic, the same order of steps and the same order of random
 * draws as the simulation; a change to the rules has to be made in both.
 */
#include "arena/game/simulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace arena {
namespace {

// A world with no rainclouds and no respawns, for clouds placed by hand.
Rules quietRules() {
  Rules rules;
  rules.rainclouds = 0;
  // Either zero is enough to stop respawns; tick() checks that this one is above zero before
  // dividing by it.
  rules.respawn_every = 0;
  // At the default rate of 100 vapour per second, one pair moves at most 10 vapour in a tick.
  rules.tick_seconds = 0.1;
  return rules;
}

WorldCloud cloudAt(double x, double y, double vapour, Kind kind = Kind::RAINCLOUD, int owner = -1) {
  WorldCloud cloud;
  cloud.kind = kind;
  cloud.x = x;
  cloud.y = y;
  cloud.vapour = vapour;
  cloud.owner = owner;
  return cloud;
}

// Looks up by id because indexes shift when a cloud vanishes. Null means the cloud is gone; the
// pointer is good only until the world's clouds next change.
const WorldCloud* find(const Simulation& world, int id) {
  for (const WorldCloud& cloud : world.clouds()) {
    if (cloud.id == id) return &cloud;
  }
  return nullptr;
}

TEST(SimulationTest, LargerCloudAbsorbsAtTheRateWithMomentum) {
  Simulation world(quietRules(), 1);
  WorldCloud big = cloudAt(100, 100, 100, Kind::THUNDERSTORM, 0);
  big.vx = 10;
  const int a = world.place(big);
  WorldCloud small = cloudAt(110, 100, 50);
  small.vx = -10;
  const int b = world.place(small);
  // Clouds move before they absorb: these go to x = 101 and 109, 8 apart, well within their radii
  // of 20 and about 14.1.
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

TEST(SimulationTest, AbsorbedCloudVanishesWithItsLastVapour) {
  Simulation world(quietRules(), 1);
  const int a = world.place(cloudAt(100, 100, 100, Kind::THUNDERSTORM, 0));
  const int b = world.place(cloudAt(105, 100, 4));
  // The 4 vapour is below the 10 a tick allows, so it all goes at once; the 0 left is under
  // vanish_below, and the cloud is removed in the same tick.
  const std::vector<Event> events = world.tick();
  EXPECT_EQ(find(world, b), nullptr);
  EXPECT_DOUBLE_EQ(find(world, a)->vapour, 104);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].type, Event::VANISH);
  EXPECT_EQ(events[1].cloud, b);
  EXPECT_EQ(events[1].other, a);
}

// The reach of the first two cases is 20 + 10 = 30 and must be strictly greater than the distance,
// so clouds exactly 30 apart do not absorb. Equal vapour leaves no larger cloud to take any.
TEST(SimulationTest, OnlyOverlappingUnequalPairsWithAThunderstormAbsorb) {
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
    Simulation world(quietRules(), 1);
    world.place(c.first);
    world.place(c.second);
    EXPECT_TRUE(world.tick().empty());
    EXPECT_DOUBLE_EQ(world.clouds()[0].vapour, c.first.vapour);
    EXPECT_DOUBLE_EQ(world.clouds()[1].vapour, c.second.vapour);
  }
}

// The quick distance test must agree with hypot for any rules: with a
// negative radius per vapour no distance is below the reach, not even 0.
TEST(SimulationTest, ANegativeReachIsNeverMet) {
  // The reach is -2 x 10 + -2 x 5 = -30. Its square, 900, would look larger than the distance 0,
  // so the sign has to be checked before squaring.
  Rules rules = quietRules();
  rules.radius_per_sqrt_vapour = -2;
  Simulation world(rules, 1);
  world.place(cloudAt(100, 100, 100, Kind::THUNDERSTORM));
  world.place(cloudAt(100, 100, 25));
  EXPECT_TRUE(world.tick().empty());
}

TEST(SimulationTest, WindCostsTwicePerUnitOfChange) {
  Simulation world(quietRules(), 1);
  world.place(cloudAt(100, 100, 100, Kind::THUNDERSTORM, 3));
  EXPECT_EQ(world.applyWind(3, 12, 16), Simulation::WindResult::APPLIED);  // |(12, 16)| = 20
  EXPECT_DOUBLE_EQ(world.cloudOf(3)->vapour, 60);
  EXPECT_DOUBLE_EQ(world.cloudOf(3)->vx, 12);
  EXPECT_DOUBLE_EQ(world.cloudOf(3)->vy, 16);
  EXPECT_EQ(world.applyWind(3, 30, 0), Simulation::WindResult::REFUSED);  // 60 is not below 60
  EXPECT_DOUBLE_EQ(world.cloudOf(3)->vapour, 60);
  EXPECT_DOUBLE_EQ(world.cloudOf(3)->vx, 12);
  // The cost is computed in doubles, so even the lowest int on both axes gives a finite cost,
  // about 1.2e10 / 2 = 6.1e9, instead of overflowing.
  EXPECT_EQ(world.applyWind(3, -2147483647 - 1, -2147483647 - 1), Simulation::WindResult::REFUSED);
  EXPECT_EQ(world.applyWind(4, 1, 1), Simulation::WindResult::NO_CLOUD);
}

// The edges act on the centre, not the rim: a cloud of radius 2 turns only once its centre passes
// 0 or the far side.
TEST(SimulationTest, CloudsBounceOffTheEdges) {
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
    Simulation world(quietRules(), 1);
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

// The rules of a tick written the plain way, over all pairs in id order,
// against which the world's quicker walk is checked.
void plainTick(const Rules& rules, std::vector<WorldCloud>* clouds, std::vector<Event>* events) {
  // Advances `clouds` in place and appends to `events`. There is no respawn here, so it matches a
  // world only where respawn_every is 0.
  const double dt = rules.tick_seconds;
  auto reflect = [](double* position, double* velocity, double high) {
    // A coordinate exactly on an edge counts as inside. The clamp matters for an overshoot wider
    // than the plane: -700 with a height of 600 would reflect to 700 and is held at 600.
    if (*position < 0) {
      *position = std::min(-*position, high);
      *velocity = std::fabs(*velocity);
      return true;
    }
    if (*position > high) {
      *position = std::max(high - (*position - high), 0.0);
      *velocity = -std::fabs(*velocity);
      return true;
    }
    return false;
  };
  for (WorldCloud& cloud : *clouds) {
    cloud.x += cloud.vx * dt;
    cloud.y += cloud.vy * dt;
    const bool bx = reflect(&cloud.x, &cloud.vx, rules.width);
    const bool by = reflect(&cloud.y, &cloud.vy, rules.height);
    if (bx || by) events->push_back({Event::BOUNCE, cloud.id});
  }
  auto radius = [&](const WorldCloud& c) {
    return rules.radius_per_sqrt_vapour * std::sqrt(std::max(c.vapour, 0.0));
  };
  // Indexed like `clouds`, which works because nothing is removed until all pairs are done.
  std::vector<int> last(clouds->size(), -1);
  for (std::size_t i = 0; i < clouds->size(); ++i) {
    // The order of pairs affects the result, since each transfer changes the vapour, and so the
    // radii, that later pairs are judged by.
    for (std::size_t j = i + 1; j < clouds->size(); ++j) {
      WorldCloud& a = (*clouds)[i];
      WorldCloud& b = (*clouds)[j];
      if (a.kind == Kind::RAINCLOUD && b.kind == Kind::RAINCLOUD) continue;
      // A cloud drained to 0 earlier in this walk stays in the list until the end, so it has to be
      // passed over here.
      if (a.vapour <= 0 || b.vapour <= 0 || a.vapour == b.vapour) continue;
      if (std::hypot(a.x - b.x, a.y - b.y) >= radius(a) + radius(b)) continue;
      WorldCloud& large = a.vapour > b.vapour ? a : b;
      WorldCloud& small = a.vapour > b.vapour ? b : a;
      const double amount = std::min(small.vapour, rules.absorb_rate * dt);
      const double total = large.vapour + amount;
      // Both velocities are weighted with the vapour from before the transfer, so they must be set
      // before large.vapour.
      large.vx = (large.vx * large.vapour + small.vx * amount) / total;
      large.vy = (large.vy * large.vapour + small.vy * amount) / total;
      large.vapour = total;
      small.vapour -= amount;
      // `small` refers to either a or b; comparing addresses tells which index lost the vapour.
      last[&small == &a ? i : j] = large.id;
      events->push_back({Event::ABSORB, large.id, small.id, amount});
    }
  }
  std::vector<WorldCloud> kept;
  for (std::size_t i = 0; i < clouds->size(); ++i) {
    const WorldCloud& cloud = (*clouds)[i];
    if (cloud.vapour < rules.vanish_below) {
      events->push_back({Event::VANISH, cloud.id, last[i], cloud.vapour});
    } else {
      kept.push_back(cloud);
    }
  }
  clouds->swap(kept);
}

// A crowded plane with many thunderstorms, where clouds touch, overlap and
// part every tick: the world must come out exactly as the plain walk says.
TEST(SimulationTest, TicksComeOutAsThePlainWalkOverAllPairs) {
  Rules rules;
  rules.rainclouds = 300;
  rules.respawn_every = 0;
  Simulation world(rules, 77);
  for (int player = 0; player < 40; ++player) world.addPlayer(player);
  world.seedRainclouds();
  // Two pairs at exactly their reach (radii 10 and 20) and one just inside it.
  world.place(cloudAt(100, 100, 25, Kind::THUNDERSTORM));
  // Hand-placed clouds are at rest, so the distances are still 30, 30 and 29.999999 when the first
  // tick tests the pairs. place() does not look for free room, so seeded clouds may overlap them.
  world.place(cloudAt(130, 100, 100));
  world.place(cloudAt(500, 300, 100, Kind::THUNDERSTORM));
  world.place(cloudAt(500, 270, 25, Kind::THUNDERSTORM));
  world.place(cloudAt(700, 500, 25, Kind::THUNDERSTORM));
  world.place(cloudAt(729.999999, 500, 100));
  // Copied once, before the first tick: from here each side builds on its own results, so a small
  // difference is carried along rather than reset.
  std::vector<WorldCloud> plain = world.clouds();
  int absorptions = 0;
  for (int tick = 1; tick <= 80; ++tick) {
    const std::vector<Event> events = world.tick();
    std::vector<Event> expected;
    plainTick(rules, &plain, &expected);
    ASSERT_EQ(events.size(), expected.size()) << "tick " << tick;
    for (std::size_t e = 0; e < events.size(); ++e) {
      ASSERT_EQ(events[e].type, expected[e].type) << "tick " << tick << " event " << e;
      ASSERT_EQ(events[e].cloud, expected[e].cloud) << "tick " << tick << " event " << e;
      ASSERT_EQ(events[e].other, expected[e].other) << "tick " << tick << " event " << e;
      ASSERT_EQ(events[e].amount, expected[e].amount) << "tick " << tick << " event " << e;
      absorptions += events[e].type == Event::ABSORB ? 1 : 0;
    }
    ASSERT_EQ(world.clouds().size(), plain.size()) << "tick " << tick;
    for (std::size_t c = 0; c < plain.size(); ++c) {
      const WorldCloud& got = world.clouds()[c];
      ASSERT_EQ(got.id, plain[c].id) << "tick " << tick;
      ASSERT_EQ(got.x, plain[c].x) << "tick " << tick << " cloud " << got.id;
      ASSERT_EQ(got.y, plain[c].y) << "tick " << tick << " cloud " << got.id;
      ASSERT_EQ(got.vx, plain[c].vx) << "tick " << tick << " cloud " << got.id;
      ASSERT_EQ(got.vy, plain[c].vy) << "tick " << tick << " cloud " << got.id;
      ASSERT_EQ(got.vapour, plain[c].vapour) << "tick " << tick << " cloud " << got.id;
    }
  }
  // The fixture is only worth its name if the plane is busy.
  EXPECT_GT(absorptions, 500);
}

TEST(SimulationTest, SameSeedSameWorld) {
  auto make = [](std::uint64_t seed) {
    Simulation world(Rules(), seed);
    world.addPlayer(0);
    world.addPlayer(1);
    world.seedRainclouds();
    // Fifty ticks include the respawn ticks 20 and 40, so draws made during play can be compared
    // as well as those of the seeding.
    for (int i = 0; i < 50; ++i) world.tick();
    return world;
  };
  const Simulation a = make(42), b = make(42), c = make(43);
  ASSERT_EQ(a.clouds().size(), b.clouds().size());
  for (std::size_t i = 0; i < a.clouds().size(); ++i) {
    EXPECT_EQ(a.clouds()[i].x, b.clouds()[i].x);
    EXPECT_EQ(a.clouds()[i].vapour, b.clouds()[i].vapour);
  }
  EXPECT_NE(a.clouds()[0].x, c.clouds()[0].x);
}

TEST(SimulationTest, SeedingPlacesEveryCloudInsideAndPlayersApart) {
  Simulation world(Rules(), 9);
  world.addPlayer(0);
  world.addPlayer(1);
  world.seedRainclouds();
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
  // Placement gives up after 200 tries and may then overlap, but player 1 had only one other cloud
  // to avoid on an 800 x 600 plane.
  EXPECT_GE(std::hypot(p0.x - p1.x, p0.y - p1.y), world.radiusOf(p0) + world.radiusOf(p1));
}

// Seeding written the plain way: every place is checked against every cloud.
std::vector<WorldCloud> plainSeeding(const Rules& rules, std::uint64_t seed, int players,
                                     const std::vector<WorldCloud>& placed) {
  // One generator serves all draws, in the order the simulation makes them: x then y for each try,
  // and for a raincloud vapour first, then place, then velocity. One draw more or fewer would
  // shift all that follow.
  Random random(seed);
  std::vector<WorldCloud> clouds;
  auto radius = [&](const WorldCloud& c) {
    return rules.radius_per_sqrt_vapour * std::sqrt(std::max(c.vapour, 0.0));
  };
  auto placeFreely = [&](WorldCloud* cloud) {
    const double r = radius(*cloud);
    for (int attempt = 0; attempt < 200; ++attempt) {
      cloud->x = random.uniform(r, rules.width - r);
      cloud->y = random.uniform(r, rules.height - r);
      bool free = true;
      // The cloud being placed is not in `clouds` yet, so it needs no check against itself, unlike
      // in the simulation, which adds it first.
      for (const WorldCloud& other : clouds) {
        if (std::hypot(other.x - cloud->x, other.y - cloud->y) < r + radius(other)) {
          free = false;
          break;
        }
      }
      if (free) return;
    }
  };
  // Hand-placed clouds use no draws and take the first ids, as they do in the test below, where
  // place() is called before addPlayer().
  for (const WorldCloud& cloud : placed) {
    clouds.push_back(cloud);
    clouds.back().id = static_cast<int>(clouds.size()) - 1;
  }
  for (int player = 0; player < players; ++player) {
    WorldCloud cloud = cloudAt(0, 0, rules.player_vapour, Kind::THUNDERSTORM, player);
    cloud.id = static_cast<int>(clouds.size());
    placeFreely(&cloud);
    clouds.push_back(cloud);
  }
  for (int i = 0; i < rules.rainclouds; ++i) {
    WorldCloud cloud =
        cloudAt(0, 0, random.uniform(rules.raincloud_min_vapour, rules.raincloud_max_vapour));
    cloud.id = static_cast<int>(clouds.size());
    placeFreely(&cloud);
    cloud.vx = random.uniform(-rules.raincloud_max_speed, rules.raincloud_max_speed);
    cloud.vy = random.uniform(-rules.raincloud_max_speed, rules.raincloud_max_speed);
    clouds.push_back(cloud);
  }
  return clouds;
}

// The seeding looks only at the clouds near each place it tries; it must put
// every cloud exactly where checking all of them would, on a sparse plane, an
// over-full one where most clouds run out of tries, and one with a wide cloud
// set by hand across the edge.
TEST(SimulationTest, SeedingPlacesCloudsAsCheckingEveryCloudWould) {
  // In the wide row the radius is 2 x sqrt(10000) = 200, so a cloud centred at x = -50 covers the
  // plane up to x = 150. It makes the search cells 400 wide, and its centre outside the plane is
  // counted in the border column.
  const struct {
    const char* name;
    int rainclouds;
    double width;
    std::vector<WorldCloud> placed;
  } rows[] = {{"sparse", 300, 4000, {}},
              {"over-full", 2000, 800, {}},
              {"wide cloud across the edge", 400, 800, {cloudAt(-50, 300, 10000)}}};
  for (const auto& row : rows) {
    Rules rules;
    rules.rainclouds = row.rainclouds;
    rules.width = row.width;
    Simulation world(rules, 1986);
    for (const WorldCloud& cloud : row.placed) world.place(cloud);
    for (int player = 0; player < 8; ++player) world.addPlayer(player);
    world.seedRainclouds();
    const std::vector<WorldCloud> plain = plainSeeding(rules, 1986, 8, row.placed);
    ASSERT_EQ(world.clouds().size(), plain.size()) << row.name;
    for (std::size_t c = 0; c < plain.size(); ++c) {
      const WorldCloud& got = world.clouds()[c];
      ASSERT_EQ(got.id, plain[c].id) << row.name;
      ASSERT_EQ(got.x, plain[c].x) << row.name << ", cloud " << got.id;
      ASSERT_EQ(got.y, plain[c].y) << row.name << ", cloud " << got.id;
      ASSERT_EQ(got.vx, plain[c].vx) << row.name << ", cloud " << got.id;
      ASSERT_EQ(got.vapour, plain[c].vapour) << row.name << ", cloud " << got.id;
    }
  }
}

TEST(SimulationTest, RaincloudsComeBackWhileFewerThanAtTheStart) {
  Rules rules = quietRules();
  rules.rainclouds = 1;
  rules.respawn_every = 2;
  Simulation world(rules, 5);
  // The world starts without its one raincloud, as seedRainclouds() was not called. Tick 1 is no
  // multiple of 2, so nothing comes; tick 2 finds 0 of 1 and adds one.
  world.tick();
  EXPECT_TRUE(world.clouds().empty());
  const std::vector<Event> events = world.tick();
  ASSERT_EQ(world.clouds().size(), 1u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, Event::SPAWN);
  world.tick();
  // Tick 4 is a respawn tick again, but it counts 1 of 1 and adds none; with no thunderstorm
  // about, the raincloud loses no vapour.
  world.tick();
  EXPECT_EQ(world.clouds().size(), 1u);  // one at the start's count: no more
}

}  // namespace
}  // namespace arena
