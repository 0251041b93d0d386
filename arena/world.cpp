#include "arena/world.h"

#include <algorithm>
#include <cmath>

namespace arena {

std::uint64_t Random::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double Random::uniform(double low, double high) {
  const double unit = static_cast<double>(next() >> 11) * 0x1.0p-53;
  return low + (high - low) * unit;
}

World::World(const Rules& rules, std::uint64_t seed) : rules_(rules), random_(seed) {}

double World::radiusOf(const WorldCloud& cloud) const {
  return rules_.radius_per_sqrt_vapour * std::sqrt(std::max(cloud.vapour, 0.0));
}

WorldCloud& World::addCloud(Kind kind, double vapour, int owner) {
  ++version_;
  WorldCloud cloud;
  cloud.id = next_id_++;
  cloud.kind = kind;
  cloud.vapour = vapour;
  cloud.owner = owner;
  clouds_.push_back(cloud);
  return clouds_.back();
}

// Tries random places until one overlaps no other cloud; after many tries it
// keeps the last, so a crowded plane still gets its cloud.
void World::placeFreely(WorldCloud* cloud) {
  const double r = radiusOf(*cloud);
  for (int attempt = 0; attempt < 200; ++attempt) {
    cloud->x = random_.uniform(r, rules_.width - r);
    cloud->y = random_.uniform(r, rules_.height - r);
    bool free = true;
    for (const WorldCloud& other : clouds_) {
      if (other.id == cloud->id) continue;
      const double reach = r + radiusOf(other);
      if (std::hypot(other.x - cloud->x, other.y - cloud->y) < reach) {
        free = false;
        break;
      }
    }
    if (free) return;
  }
}

int World::addPlayer(int player) {
  WorldCloud& cloud = addCloud(Kind::THUNDERSTORM, rules_.player_vapour, player);
  const int id = cloud.id;
  placeFreely(&clouds_.back());
  return id;
}

int World::place(WorldCloud cloud) {
  ++version_;
  cloud.id = next_id_++;
  clouds_.push_back(cloud);
  return cloud.id;
}

void World::seedRainclouds() {
  for (int i = 0; i < rules_.rainclouds; ++i) addRaincloud();
}

int World::addRaincloud() {
  const double vapour = random_.uniform(rules_.raincloud_min_vapour, rules_.raincloud_max_vapour);
  addCloud(Kind::RAINCLOUD, vapour, -1);
  WorldCloud& cloud = clouds_.back();
  placeFreely(&cloud);
  cloud.vx = random_.uniform(-rules_.raincloud_max_speed, rules_.raincloud_max_speed);
  cloud.vy = random_.uniform(-rules_.raincloud_max_speed, rules_.raincloud_max_speed);
  return cloud.id;
}

const WorldCloud* World::cloudOf(int player) const {
  for (const WorldCloud& cloud : clouds_) {
    if (cloud.owner == player) return &cloud;
  }
  return nullptr;
}

void World::releasePlayer(int player) {
  ++version_;
  for (WorldCloud& cloud : clouds_) {
    if (cloud.owner == player) cloud.owner = -1;
  }
}

World::WindResult World::applyWind(int player, double dx, double dy) {
  for (WorldCloud& cloud : clouds_) {
    if (cloud.owner != player) continue;
    const double cost = rules_.wind_cost * std::hypot(dx, dy);
    if (!(cost < cloud.vapour)) return WindResult::REFUSED;
    ++version_;
    cloud.vapour -= cost;
    cloud.vx += dx;
    cloud.vy += dy;
    return WindResult::APPLIED;
  }
  return WindResult::NO_CLOUD;
}

namespace {

// Reflects a coordinate that left [low, high] back inside; true if it did.
bool bounce(double* position, double* velocity, double low, double high) {
  if (*position < low) {
    *position = std::min(low + (low - *position), high);
    *velocity = std::fabs(*velocity);
    return true;
  }
  if (*position > high) {
    *position = std::max(high - (*position - high), low);
    *velocity = -std::fabs(*velocity);
    return true;
  }
  return false;
}

}  // namespace

std::vector<Event> World::tick() {
  ++tick_;
  ++version_;
  std::vector<Event> events;
  const double dt = rules_.tick_seconds;

  for (WorldCloud& cloud : clouds_) {
    cloud.x += cloud.vx * dt;
    cloud.y += cloud.vy * dt;
    const bool bx = bounce(&cloud.x, &cloud.vx, 0.0, rules_.width);
    const bool by = bounce(&cloud.y, &cloud.vy, 0.0, rules_.height);
    if (bx || by) events.push_back({Event::BOUNCE, cloud.id});
  }

  // Pairs in id order, each decided on the vapour as it stands when the pair
  // comes up; equal vapour absorbs nothing, and two rainclouds pass through
  // each other. Only pairs with a thunderstorm in them can absorb, so the
  // walk visits just those: every cloud against the thunderstorms after it,
  // and each thunderstorm against everything after it. That is the order of
  // all pairs, at a cost of clouds x thunderstorms instead of clouds squared.
  std::vector<int> last_absorber(clouds_.size(), -1);
  std::vector<std::size_t> storms;
  for (std::size_t i = 0; i < clouds_.size(); ++i) {
    if (clouds_[i].kind == Kind::THUNDERSTORM) storms.push_back(i);
  }
  const double most = rules_.absorb_rate * dt;
  auto settle = [&](std::size_t i, std::size_t j) {
    WorldCloud& a = clouds_[i];
    WorldCloud& b = clouds_[j];
    if (a.vapour <= 0 || b.vapour <= 0 || a.vapour == b.vapour) return;
    if (std::hypot(a.x - b.x, a.y - b.y) >= radiusOf(a) + radiusOf(b)) return;
    WorldCloud& large = a.vapour > b.vapour ? a : b;
    WorldCloud& small = a.vapour > b.vapour ? b : a;
    const double amount = std::min(small.vapour, most);
    // The absorbed vapour brings its momentum along.
    const double total = large.vapour + amount;
    large.vx = (large.vx * large.vapour + small.vx * amount) / total;
    large.vy = (large.vy * large.vapour + small.vy * amount) / total;
    large.vapour = total;
    small.vapour -= amount;
    last_absorber[&small == &a ? i : j] = large.id;
    events.push_back({Event::ABSORB, large.id, small.id, amount});
  };
  for (std::size_t i = 0; i < clouds_.size(); ++i) {
    if (clouds_[i].kind == Kind::THUNDERSTORM) {
      for (std::size_t j = i + 1; j < clouds_.size(); ++j) settle(i, j);
    } else {
      for (auto s = std::upper_bound(storms.begin(), storms.end(), i); s != storms.end(); ++s) {
        settle(i, *s);
      }
    }
  }

  std::vector<WorldCloud> kept;
  kept.reserve(clouds_.size());
  for (std::size_t i = 0; i < clouds_.size(); ++i) {
    if (clouds_[i].vapour < rules_.vanish_below) {
      events.push_back({Event::VANISH, clouds_[i].id, last_absorber[i], clouds_[i].vapour});
    } else {
      kept.push_back(clouds_[i]);
    }
  }
  clouds_.swap(kept);

  if (rules_.respawn_every > 0 && tick_ % rules_.respawn_every == 0) {
    int rain = 0;
    for (const WorldCloud& cloud : clouds_) rain += cloud.kind == Kind::RAINCLOUD ? 1 : 0;
    if (rain < rules_.rainclouds) events.push_back({Event::SPAWN, addRaincloud()});
  }
  return events;
}

}  // namespace arena
