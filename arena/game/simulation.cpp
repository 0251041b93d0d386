#include "arena/game/simulation.h"

#include <algorithm>
#include <cmath>

namespace arena {

Simulation::Simulation(const Rules& rules, std::uint64_t seed) : rules_(rules), random_(seed) {}

double Simulation::radiusOf(const WorldCloud& cloud) const {
  return rules_.radius_per_sqrt_vapour * std::sqrt(std::max(cloud.vapour, 0.0));
}

WorldCloud& Simulation::addCloud(Kind kind, double vapour, int owner) {
  ++version_;
  WorldCloud cloud;
  cloud.id = next_id_++;
  cloud.kind = kind;
  cloud.vapour = vapour;
  cloud.owner = owner;
  clouds_.push_back(cloud);
  return clouds_.back();
}

namespace {

// The world's arithmetic is the basic operations of IEEE doubles alone
// (no fused multiply-add, no library function but sqrt, which is correctly
// rounded everywhere), so that a seed gives the same bits on every platform.

// a + b as the rounded sum and its exact error.
void twoSum(double a, double b, double* sum, double* error) {
  *sum = a + b;
  const double b_part = *sum - a;
  *error = (a - (*sum - b_part)) + (b - b_part);
}

// a * a as the rounded square and its exact error (Dekker's product, with
// Veltkamp's split); exact while a * a neither overflows nor underflows.
void twoSquare(double a, double* square, double* error) {
  const double spread = 134217729.0 * a;  // 2^27 + 1
  const double high = spread - (spread - a);
  const double low = a - high;
  *square = a * a;
  *error = ((high * high - *square) + 2.0 * high * low) + low * low;
}

// The sign of the sum of `terms`, computed without rounding: the terms are
// summed into an expansion of parts that do not overlap, whose largest
// part carries the sign.
int exactSign(const double* terms, int count) {
  double parts[8];
  int used = 0;
  for (int i = 0; i < count; ++i) {
    double carry = terms[i];
    int kept = 0;
    for (int j = 0; j < used; ++j) {
      double error;
      twoSum(carry, parts[j], &carry, &error);
      if (error != 0) parts[kept++] = error;
    }
    if (carry != 0) parts[kept++] = carry;
    used = kept;
  }
  if (used == 0) return 0;
  return parts[used - 1] > 0 ? 1 : -1;
}

// Whether the distance (dx, dy) is below `reach`. Decided from the squares
// whenever they lie clear of their rounding (a relative 1e-9 is millions of
// times that), and otherwise from their exact difference; a reach not above
// zero is never met.
bool closer(double dx, double dy, double reach) {
  if (!(reach > 0)) return false;
  // Squares of huge or tiny values overflow or lose their bits: scaled by a
  // power of two, exactly, the question stays the same.
  if (reach > 0x1.0p480)
    return closer(std::ldexp(dx, -600), std::ldexp(dy, -600), std::ldexp(reach, -600));
  if (reach < 0x1.0p-480)
    return closer(std::ldexp(dx, 600), std::ldexp(dy, 600), std::ldexp(reach, 600));
  const double distance_squared = dx * dx + dy * dy;
  const double reach_squared = reach * reach;
  if (!(distance_squared <= reach_squared * (1.0 + 1e-9))) return false;  // NaN too
  if (distance_squared < reach_squared * (1.0 - 1e-9)) return true;
  double terms[6];
  twoSquare(dx, &terms[0], &terms[1]);
  twoSquare(dy, &terms[2], &terms[3]);
  twoSquare(reach, &terms[4], &terms[5]);
  terms[4] = -terms[4];
  terms[5] = -terms[5];
  return exactSign(terms, 6) < 0;
}

}  // namespace

// The clouds placed so far, in square cells at least as wide as the reach of
// a new raincloud to any of them: a place is checked only against the clouds
// in the cells around it instead of against every cloud. Positions outside
// the plane count in its border cells, which keeps every cloud within reach
// among the ones looked at.
class Simulation::Neighbourhood {
 public:
  Neighbourhood(const Simulation& world, double new_radius) : world_(world) {
    double widest = new_radius;
    for (const WorldCloud& cloud : world.clouds_) {
      if (!std::isfinite(cloud.x) || !std::isfinite(cloud.y) || !std::isfinite(cloud.vapour)) {
        return;  // not usable: every place is checked against every cloud
      }
      widest = std::max(widest, world.radiusOf(cloud));
    }
    const Rules& rules = world.rules_;
    if (!(rules.width > 0 && rules.height > 0 && std::isfinite(rules.width * rules.height))) return;
    // Cells as wide as two of the widest radii, and no more than about a
    // million of them.
    cell_ = std::max({2.0 * widest, 1e-3, std::sqrt(rules.width * rules.height / 1e6)});
    if (!std::isfinite(cell_)) return;
    columns_ = static_cast<int>(std::min(rules.width / cell_, 1e6)) + 1;
    rows_ = static_cast<int>(std::min(rules.height / cell_, 1e6)) + 1;
    first_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), -1);
    for (std::size_t i = 0; i < world.clouds_.size(); ++i) add(i);
    usable_ = true;
  }

  bool usable() const { return usable_; }

  // Adds the cloud at `index` as it stands now; it must not move after.
  void add(std::size_t index) {
    const WorldCloud& cloud = world_.clouds_[index];
    if (spots_.size() <= index) spots_.resize(index + 1);
    int& first = first_[cellAt(column(cloud.x), row(cloud.y))];
    spots_[index] = {cloud.x, cloud.y, world_.radiusOf(cloud), first};
    first = static_cast<int>(index);
  }

  // Whether a cloud of radius `r` at (x, y) would overlap any cloud added.
  bool overlapsAny(double x, double y, double r) const {
    // The farthest an overlapping cloud's centre can be, with room for rounding.
    const double reach = (r + cell_ / 2) * (1.0 + 1e-9);
    for (int c = column(x - reach); c <= column(x + reach); ++c) {
      for (int w = row(y - reach); w <= row(y + reach); ++w) {
        for (int i = first_[cellAt(c, w)]; i >= 0;) {
          const Spot& other = spots_[static_cast<std::size_t>(i)];
          if (closer(other.x - x, other.y - y, r + other.radius)) return true;
          i = other.next;
        }
      }
    }
    return false;
  }

 private:
  static int clamped(double cells, int count) {
    if (!(cells >= 0)) return 0;  // below, or not finite
    if (cells >= count - 1) return count - 1;
    return static_cast<int>(cells);
  }
  int column(double x) const { return clamped(std::floor(x / cell_), columns_); }
  int row(double y) const { return clamped(std::floor(y / cell_), rows_); }
  std::size_t cellAt(int c, int w) const {
    return static_cast<std::size_t>(w) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(c);
  }

  struct Spot {
    double x, y, radius;
    int next;  // the cloud added before it to its cell, or -1
  };

  const Simulation& world_;
  bool usable_ = false;
  double cell_ = 1;
  int columns_ = 1;
  int rows_ = 1;
  std::vector<int> first_;   // per cell, the last cloud added there, or -1
  std::vector<Spot> spots_;  // per cloud, by its place in the world
};

// Tries random places until one overlaps no other cloud; after many tries it
// keeps the last, so a crowded plane still gets its cloud.
void Simulation::placeFreely(WorldCloud* cloud, const Neighbourhood* near) {
  const double r = radiusOf(*cloud);
  for (int attempt = 0; attempt < 200; ++attempt) {
    cloud->x = random_.uniform(r, rules_.width - r);
    cloud->y = random_.uniform(r, rules_.height - r);
    bool free = true;
    if (near != nullptr) {
      free = !near->overlapsAny(cloud->x, cloud->y, r);
    } else {
      for (const WorldCloud& other : clouds_) {
        if (other.id == cloud->id) continue;
        if (closer(other.x - cloud->x, other.y - cloud->y, r + radiusOf(other))) {
          free = false;
          break;
        }
      }
    }
    if (free) return;
  }
}

int Simulation::addPlayer(int player) {
  WorldCloud& cloud = addCloud(Kind::THUNDERSTORM, rules_.player_vapour, player);
  const int id = cloud.id;
  placeFreely(&clouds_.back());
  return id;
}

int Simulation::place(WorldCloud cloud) {
  ++version_;
  cloud.id = next_id_++;
  clouds_.push_back(cloud);
  return cloud.id;
}

void Simulation::seedRainclouds() {
  const double most_vapour = std::max(rules_.raincloud_min_vapour, rules_.raincloud_max_vapour);
  Neighbourhood grid(*this, rules_.radius_per_sqrt_vapour * std::sqrt(std::max(most_vapour, 0.0)));
  Neighbourhood* near = grid.usable() ? &grid : nullptr;
  for (int i = 0; i < rules_.rainclouds; ++i) {
    addRaincloud(near);
    if (near != nullptr) near->add(clouds_.size() - 1);
  }
}

int Simulation::addRaincloud(const Neighbourhood* near) {
  const double vapour = random_.uniform(rules_.raincloud_min_vapour, rules_.raincloud_max_vapour);
  addCloud(Kind::RAINCLOUD, vapour, -1);
  WorldCloud& cloud = clouds_.back();
  placeFreely(&cloud, near);
  cloud.vx = random_.uniform(-rules_.raincloud_max_speed, rules_.raincloud_max_speed);
  cloud.vy = random_.uniform(-rules_.raincloud_max_speed, rules_.raincloud_max_speed);
  return cloud.id;
}

const WorldCloud* Simulation::cloudOf(int player) const {
  for (const WorldCloud& cloud : clouds_) {
    if (cloud.owner == player) return &cloud;
  }
  return nullptr;
}

void Simulation::releasePlayer(int player) {
  ++version_;
  for (WorldCloud& cloud : clouds_) {
    if (cloud.owner == player) cloud.owner = -1;
  }
}

Simulation::WindResult Simulation::applyWind(int player, double dx, double dy) {
  for (WorldCloud& cloud : clouds_) {
    if (cloud.owner != player) continue;
    // The length of the change from its rounded squares: for the whole
    // numbers of a WIND below 2^26 each, the squares and their sum are
    // exact, and the length is the correctly rounded one.
    const double cost = rules_.wind_cost * std::sqrt(dx * dx + dy * dy);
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

std::vector<Event> Simulation::tick() {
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
  // (ra + rb)^2 = k^2 (va + vb + 2 sqrt(va vb)) is at most 2 k^2 (va + vb), so
  // a pair farther apart than that, with a margin far above the rounding of
  // either side, cannot overlap: it is passed over without the square roots,
  // and the decision is the one the exact test below would take.
  const double reach_bound =
      2.0 * rules_.radius_per_sqrt_vapour * rules_.radius_per_sqrt_vapour * (1.0 + 1e-9);
  auto settle = [&](std::size_t i, std::size_t j) {
    WorldCloud& a = clouds_[i];
    WorldCloud& b = clouds_[j];
    if (a.vapour <= 0 || b.vapour <= 0 || a.vapour == b.vapour) return;
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    if (dx * dx + dy * dy > reach_bound * (a.vapour + b.vapour)) return;
    if (!closer(dx, dy, radiusOf(a) + radiusOf(b))) return;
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

  // The vanished go; the rest close up in place, keeping their order.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < clouds_.size(); ++i) {
    if (clouds_[i].vapour < rules_.vanish_below) {
      events.push_back({Event::VANISH, clouds_[i].id, last_absorber[i], clouds_[i].vapour});
    } else {
      if (kept != i) clouds_[kept] = clouds_[i];
      ++kept;
    }
  }
  clouds_.resize(kept);

  if (rules_.respawn_every > 0 && tick_ % rules_.respawn_every == 0) {
    int rain = 0;
    for (const WorldCloud& cloud : clouds_) rain += cloud.kind == Kind::RAINCLOUD ? 1 : 0;
    if (rain < rules_.rainclouds) events.push_back({Event::SPAWN, addRaincloud()});
  }
  return events;
}

}  // namespace arena
