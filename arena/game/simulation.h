// The arena's game world: the clouds, the rules that move them and make them
// absorb each other, and the random draws that seed them.
//
// The simulation is a plain value driven by one thread; every random draw
// comes from its own generator, so the same seed and the same commands give the same
// world, tick for tick, on every platform.
#ifndef KELVANOR_ARENA_GAME_SIMULATION_H_
#define KELVANOR_ARENA_GAME_SIMULATION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "arena/common/random.h"

namespace arena {

// The most clouds a world starts with, players included: a state grows with
// the clouds, and every player is sent one every turn. The world never holds
// more than it starts with, since rainclouds reappear only while fewer are
// left than were seeded.
constexpr int kMaxClouds = 20000;

// The least plane a cloud needs at the start, in square units: the clouds go
// to random places where they overlap no other, which needs room left free.
// The default plane, 800 x 600, holds 120.
constexpr long long kAreaPerCloud = 4000;

// Every constant of the rules; RULES.md explains each. Time is in units of
// game time ("Time" in RULES.md): every rate below is per unit of it, and a
// tick lasts tick_seconds of it, whatever the wall clock does.
struct Rules {
  double width = 800.0;
  double height = 600.0;
  double tick_seconds = 0.15;  // units of game time per tick (the name is the replay's)
  int tick_limit = 300;        // the game ends after this many ticks
  int rainclouds = 30;         // neutral clouds seeded at the start
  double raincloud_min_vapour = 20.0;
  double raincloud_max_vapour = 150.0;
  double raincloud_max_speed = 10.0;  // per axis, units per unit of game time
  int respawn_every = 20;             // ticks between new rainclouds while fewer than at the start
  double player_vapour = 200.0;
  double radius_per_sqrt_vapour = 2.0;  // radius = this * sqrt(vapour)
  double wind_cost = 2.0;               // vapour per unit of velocity change
  double absorb_rate = 100.0;           // vapour per unit of game time the larger cloud takes
  double vanish_below = 0.5;            // a cloud with less vapour is gone
};

enum class Kind { THUNDERSTORM, RAINCLOUD };

struct WorldCloud {
  int id = 0;
  Kind kind = Kind::RAINCLOUD;
  double x = 0, y = 0, vx = 0, vy = 0;
  double vapour = 0;
  int owner = -1;  // the player's number, or -1 for none
};

struct Event {
  enum Type { ABSORB, VANISH, BOUNCE, SPAWN };
  Type type;
  int cloud;       // the cloud that absorbed, vanished, bounced or appeared
  int other = -1;  // the cloud absorbed from (ABSORB), or the last absorber (VANISH)
  double amount = 0;
};

class Simulation {
 public:
  Simulation(const Rules& rules, std::uint64_t seed);

  // Places a thunderstorm for `player` where it overlaps no cloud; returns its id.
  int addPlayer(int player);
  // Adds `cloud` as given, with the next id; returns that id. For setting up
  // a position by hand.
  int place(WorldCloud cloud);
  // Seeds the rainclouds; call once, after the players have joined.
  void seedRainclouds();

  enum class WindResult { APPLIED, REFUSED, NO_CLOUD };
  // Changes the velocity of `player`'s cloud by (dx, dy) at the cost of
  // wind_cost per unit of change; refused when the cost is not below its vapour.
  WindResult applyWind(int player, double dx, double dy);

  // One tick: moves every cloud, bounces it off the edges, lets overlapping
  // clouds absorb, removes the vanished ones and, now and then, adds a raincloud.
  std::vector<Event> tick();

  int tickNumber() const { return tick_; }
  // Changes with every change to the clouds, so that text made from them can
  // be kept until they change.
  std::uint64_t version() const { return version_; }
  const Rules& rules() const { return rules_; }
  const std::vector<WorldCloud>& clouds() const { return clouds_; }
  // The player's cloud, or null once it is gone.
  const WorldCloud* cloudOf(int player) const;
  // Detaches a departed player from its cloud, which drifts on ownerless.
  void releasePlayer(int player);
  double radiusOf(const WorldCloud& cloud) const;

 private:
  class Neighbourhood;

  WorldCloud& addCloud(Kind kind, double vapour, int owner);
  // A raincloud of random vapour and drift at a free place; returns its id.
  // `near`, when given, holds every cloud there is.
  int addRaincloud(const Neighbourhood* near = nullptr);
  void placeFreely(WorldCloud* cloud, const Neighbourhood* near = nullptr);

  Rules rules_;
  Random random_;
  std::vector<WorldCloud> clouds_;  // in ascending id order
  int next_id_ = 0;
  int tick_ = 0;
  std::uint64_t version_ = 0;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_GAME_SIMULATION_H_
