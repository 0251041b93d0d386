/*
 * Picks the greedy player's wind from one state, keeping nothing between calls. For every other
 * cloud, chooseGreedyWind gets a course from interceptVelocity, rounds the change it needs to a
 * wind, and drops the cloud if it is too costly; the nearest one left is the target. meetingTime
 * serves both the course and the drawn meeting point. The target is drawn before the last checks,
 * so a sketch can show one although no wind is returned.
 */
#include "players/greedy/greedy_strategy.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvanor {
namespace players {
namespace {

// Vapour 200 gives a radius of about 28.3 and 50 about 14.1, so those two overlap when closer than
// about 42.4.
double radiusOf(const CloudState& cloud) { return 2 * std::sqrt(cloud.vapour); }

}  // namespace

double meetingTime(double x, double y, double tx, double ty, double tvx, double tvy, double speed) {
  double dx = tx - x;
  double dy = ty - y;
  double distance = std::hypot(dx, dy);
  if (distance == 0 || speed <= 0) return -1;

  // The meeting time t solves |d + v t| = speed * t:
  // (v.v - speed²) t² + 2 (d.v) t + d.d = 0.
  double a = tvx * tvx + tvy * tvy - speed * speed;
  double b = 2 * (dx * tvx + dy * tvy);
  double c = distance * distance;
  double t = -1;
  // At equal speeds the t² term vanishes and b t + c = 0 is left, which has a positive solution
  // only when b < 0, that is, when the target is closing in.
  if (std::fabs(a) < 1e-9) {
    if (b < 0) t = -c / b;
  } else {
    double discriminant = b * b - 4 * a * c;
    if (discriminant >= 0) {
      double root = std::sqrt(discriminant);
      double t1 = (-b - root) / (2 * a);
      double t2 = (-b + root) / (2 * a);
      // The smallest positive root wins. For a target 100 away closing at 10 with speed 30: a =
      // -800, b = -2000, c = 10000, root = 6000, so t1 = 2.5 and t2 = -5.
      if (t1 > 0 && (t1 <= t2 || t2 <= 0)) {
        t = t1;
      } else if (t2 > 0) {
        t = t2;
      }
    }
  }
  return t > 0 && std::isfinite(t) ? t : -1;
}

void interceptVelocity(double x, double y, double tx, double ty, double tvx, double tvy,
                       double speed, double* vx, double* vy) {
  double dx = tx - x;
  double dy = ty - y;
  double distance = std::hypot(dx, dy);
  *vx = 0;
  *vy = 0;
  if (distance == 0 || speed <= 0) return;
  double t = meetingTime(x, y, tx, ty, tvx, tvy, speed);
  if (t > 0) {
    *vx = (dx + tvx * t) / t;
    *vy = (dy + tvy * t) / t;
  } else {
    *vx = dx / distance * speed;
    *vy = dy / distance * speed;
  }
}

std::int32_t windComponent(double value) {
  if (!std::isfinite(value)) return 0;
  double rounded = std::round(value);
  // Clamping must come before the cast: converting a double outside the int32 range is undefined.
  if (rounded > kWindLimit) return kWindLimit;
  if (rounded < -kWindLimit) return -kWindLimit;
  return static_cast<std::int32_t>(rounded);
}

double windCost(const Wind& wind) {
  return 2 * std::hypot(static_cast<double>(wind.dx), static_cast<double>(wind.dy));
}

std::optional<Wind> chooseGreedyWind(const GameState& state) {
  return chooseGreedyWind(state, nullptr);
}

std::optional<Wind> chooseGreedyWind(const GameState& state, Sketch* sketch) {
  const CloudState* own = state.ownCloud();
  if (own == nullptr) return std::nullopt;

  const CloudState* target = nullptr;
  Wind target_wind;
  double nearest = std::numeric_limits<double>::infinity();
  for (const CloudState& cloud : state.clouds) {
    if (&cloud == own) continue;
    double vx = 0;
    double vy = 0;
    interceptVelocity(own->x, own->y, cloud.x, cloud.y, cloud.vx, cloud.vy, kCruiseSpeed, &vx, &vy);
    Wind wind{windComponent(vx - own->vx), windComponent(vy - own->vy)};
    // From rest with vapour 200, a resting cloud of 131 due east needs 131 + 60 + 10 = 201 and is
    // passed over; so is an exact tie.
    if (cloud.vapour + windCost(wind) + kSafetyMargin >= own->vapour) continue;
    double distance = std::hypot(cloud.x - own->x, cloud.y - own->y);
    if (distance < nearest) {
      nearest = distance;
      target = &cloud;
      target_wind = wind;
    }
  }
  if (target == nullptr) return std::nullopt;
  if (sketch != nullptr) {
    // The target, and where the course meets it (where it is now, when the
    // course cannot catch it).
    const double t =
        meetingTime(own->x, own->y, target->x, target->y, target->vx, target->vy, kCruiseSpeed);
    sketch->markNth(static_cast<std::size_t>(target - state.clouds.data()), "target");
    sketch->point(target->x + target->vx * std::max(t, 0.0),
                  target->y + target->vy * std::max(t, 0.0), "white");
  }
  // Already taking vapour from it: a turn now would only cost.
  if (nearest < radiusOf(*own) + radiusOf(*target)) return std::nullopt;
  if (std::hypot(target_wind.dx, target_wind.dy) < kSmallestChange) return std::nullopt;
  // The change of velocity, as the way it moves the cloud in one unit of
  // game time.
  if (sketch != nullptr)
    sketch->arrow(own->x, own->y, own->x + target_wind.dx, own->y + target_wind.dy, "cyan");
  return target_wind;
}

}  // namespace players
}  // namespace kelvanor
