#include "players/planner/planner_strategy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "arena/game/simulation.h"
#include "players/greedy/greedy_strategy.h"

namespace kelvanor {
namespace players {
namespace {

// The bounds of a number a game can reach; past them a state is odd.
constexpr double kFarthest = 1e7;
constexpr double kFastest = 1e6;
constexpr double kMostVapour = 1e12;

constexpr int kOwnPlayer = 0;

bool finiteWithin(double value, double bound) { return std::isfinite(value) && std::fabs(value) <= bound; }

// Where a drifting cloud's coordinate is after `time`, bounced off the edges
// 0 and `size` as the arena bounces it.
double drift(double position, double velocity, double time, double size) {
  double p = position + velocity * time;
  const double period = 2 * size;
  p = std::fmod(p, period);
  if (p < 0) p += period;
  return p > size ? period - p : p;
}

// The clouds of one state as the arena's simulation, the nearest to the own
// cloud alone, in the order of the state (the order in which the arena
// settles its pairs). The own cloud is player kOwnPlayer's, every other
// thunderstorm another player's.
struct Prediction {
  arena::Simulation world;
  std::vector<int> place;  // per cloud of `world`, its place in the state
  std::vector<int> threats;  // the other thunderstorms, as players of `world`
  std::vector<int> threat_place;
  int own_id = -1;  // the own cloud's id in `world`; the ids follow `place`

  Prediction(const GameState& state, const PlannerOptions& options)
      : world(rulesFor(state, options), 0) {
    const CloudState& own = *state.ownCloud();
    std::vector<std::pair<double, int>> nearest;
    for (std::size_t i = 0; i < state.clouds.size(); ++i) {
      const CloudState& c = state.clouds[i];
      const double gap = std::hypot(c.x - own.x, c.y - own.y) - 2 * std::sqrt(c.vapour);
      nearest.push_back({static_cast<int>(i) == state.own ? -1e300 : gap, static_cast<int>(i)});
    }
    const std::size_t kept = std::min(nearest.size(), static_cast<std::size_t>(options.max_clouds));
    std::partial_sort(nearest.begin(), nearest.begin() + static_cast<std::ptrdiff_t>(kept),
                      nearest.end());
    for (std::size_t i = 0; i < kept; ++i) place.push_back(nearest[i].second);
    std::sort(place.begin(), place.end());
    int next_player = kOwnPlayer + 1;
    for (int i : place) {
      const CloudState& c = state.clouds[static_cast<std::size_t>(i)];
      arena::WorldCloud cloud;
      cloud.kind = c.kind == CloudKind::THUNDERSTORM ? arena::Kind::THUNDERSTORM
                                                     : arena::Kind::RAINCLOUD;
      cloud.x = c.x;
      cloud.y = c.y;
      cloud.vx = c.vx;
      cloud.vy = c.vy;
      cloud.vapour = c.vapour;
      if (i == state.own) {
        own_id = static_cast<int>(world.clouds().size());
        cloud.owner = kOwnPlayer;
      } else if (c.kind == CloudKind::THUNDERSTORM) {
        cloud.owner = next_player;
        threats.push_back(next_player++);
        threat_place.push_back(i);
      }
      world.place(cloud);
    }
  }

  static arena::Rules rulesFor(const GameState& state, const PlannerOptions& options) {
    arena::Rules rules;
    rules.width = options.width;
    rules.height = options.height;
    for (const CloudState& c : state.clouds) {
      rules.width = std::max(rules.width, c.x);
      rules.height = std::max(rules.height, c.y);
    }
    rules.rainclouds = 0;  // a prediction knows of no cloud to come
    rules.respawn_every = 0;
    return rules;
  }
};

// Plays one course ahead and weighs it.
class CourseJudge {
 public:
  CourseJudge(const Prediction& prediction, const PlannerOptions& options, int ticks,
              double own_vapour)
      : prediction_(prediction), options_(options), ticks_(ticks), own_vapour_(own_vapour) {}

  // Fills the rate and danger of `course`; false when its wind is refused.
  bool judge(Course* course) const {
    arena::Simulation world = prediction_.world;
    if (course->wind.dx != 0 || course->wind.dy != 0) {
      if (world.applyWind(kOwnPlayer, course->wind.dx, course->wind.dy) !=
          arena::Simulation::WindResult::APPLIED) {
        return false;
      }
    }
    const arena::Rules& rules = world.rules();
    const double dt = rules.tick_seconds;
    std::vector<double> vapour(static_cast<std::size_t>(ticks_) + 1, 0.0);
    vapour[0] = world.cloudOf(kOwnPlayer)->vapour;
    int gone_at = -1;
    double danger = 0, nearest_danger = 1e300;
    // Each threat is charged once, at the first tick it could meet the own cloud.
    std::vector<bool> charged(prediction_.threats.size(), false);
    for (int t = 1; t <= ticks_; ++t) {
      const std::vector<arena::Event> events = world.tick();
      const arena::WorldCloud* own = world.cloudOf(kOwnPlayer);
      if (own == nullptr) {
        gone_at = t;
        break;
      }
      // Keeping its course, the cloud it first meets is its target.
      for (const arena::Event& event : events) {
        if (course->kind != Course::KEEP || course->cloud >= 0) break;
        if (event.type != arena::Event::ABSORB || event.cloud != prediction_.own_id) continue;
        course->cloud = prediction_.place[static_cast<std::size_t>(event.other)];
        course->meet_x = own->x;
        course->meet_y = own->y;
      }
      vapour[static_cast<std::size_t>(t)] = own->vapour;
      for (std::size_t k = 0; k < prediction_.threats.size(); ++k) {
        const arena::WorldCloud* threat = world.cloudOf(prediction_.threats[k]);
        if (charged[k] || threat == nullptr || threat->vapour <= own->vapour) continue;
        // It could spend what it has over the own vapour on turning to meet it.
        const double extra =
            std::min(options_.threat_speed, (threat->vapour - own->vapour) / rules.wind_cost);
        const double reach = world.radiusOf(*own) + world.radiusOf(*threat) + extra * t * dt;
        if (std::hypot(threat->x - own->x, threat->y - own->y) > reach) continue;
        const double charge = options_.danger_weight * own_vapour_ / (t * dt + options_.danger_time);
        danger += charge;
        if (t * dt < nearest_danger) {
          nearest_danger = t * dt;
          course->danger_cloud = prediction_.threat_place[k];
          course->danger_time = t * dt;
        }
        charged[k] = true;
      }
    }
    if (gone_at > 0) {
      danger += options_.danger_weight * own_vapour_ / (gone_at * dt + options_.danger_time);
      if (gone_at * dt < nearest_danger) course->danger_time = gone_at * dt;
    }
    // What is kept from tick t on, per unit of the time it took; the wind's
    // cost, already paid in the vapour, is charged again as the weight says.
    const double surcharge = (options_.cost_weight - 1) * windCost(course->wind);
    double kept = vapour[static_cast<std::size_t>(ticks_)];
    double best = (kept - own_vapour_ - surcharge) / (ticks_ * dt + options_.patience);
    for (int t = ticks_ - 1; t >= 1; --t) {
      kept = std::min(kept, vapour[static_cast<std::size_t>(t)]);
      best = std::max(best, (kept - own_vapour_ - surcharge) / (t * dt + options_.patience));
    }
    course->rate = best;
    course->danger = danger;
    return true;
  }

 private:
  const Prediction& prediction_;
  const PlannerOptions& options_;
  int ticks_;
  double own_vapour_;
};

}  // namespace

bool playableState(const GameState& state) {
  const CloudState* own = state.ownCloud();
  if (own == nullptr || state.tick < 0) return false;
  if (state.clouds.size() > static_cast<std::size_t>(arena::kMaxClouds)) return false;
  for (const CloudState& c : state.clouds) {
    if (!finiteWithin(c.x, kFarthest) || !finiteWithin(c.y, kFarthest) ||
        !finiteWithin(c.vx, kFastest) || !finiteWithin(c.vy, kFastest) ||
        !finiteWithin(c.vapour, kMostVapour) || c.vapour < 0) {
      return false;
    }
  }
  return own->vapour > 0;
}

std::vector<Course> Planner::weighCourses(const GameState& state) const {
  std::vector<Course> courses;
  if (!playableState(state)) return courses;
  const std::int64_t left = options_.tick_limit - state.tick;
  if (left <= 0) return courses;
  const int ticks = static_cast<int>(std::min<std::int64_t>(options_.horizon, left));
  const CloudState& own = *state.ownCloud();
  const Prediction prediction(state, options_);
  const arena::Rules& rules = prediction.world.rules();

  std::vector<Course> candidates(1);  // KEEP
  auto affordable = [&](const Wind& wind) {
    return windCost(wind) + options_.margin < own.vapour;
  };
  // Intercepts of the nearest clouds it could absorb, at a range of arrival times.
  std::vector<std::pair<double, int>> targets;
  for (int i : prediction.place) {
    const CloudState& c = state.clouds[static_cast<std::size_t>(i)];
    if (i == state.own || c.vapour + options_.margin >= own.vapour) continue;
    targets.push_back({std::hypot(c.x - own.x, c.y - own.y), i});
  }
  std::sort(targets.begin(), targets.end());
  if (targets.size() > static_cast<std::size_t>(options_.targets))
    targets.resize(static_cast<std::size_t>(options_.targets));
  const double ratio = options_.arrivals > 1
                           ? std::pow(options_.latest_arrival / options_.soonest_arrival,
                                      1.0 / (options_.arrivals - 1))
                           : 1.0;
  for (const auto& target : targets) {
    const CloudState& c = state.clouds[static_cast<std::size_t>(target.second)];
    double arrival = options_.soonest_arrival;
    for (int k = 0; k < options_.arrivals; ++k, arrival *= ratio) {
      Course course;
      course.kind = Course::INTERCEPT;
      course.cloud = target.second;
      course.meet_x = drift(c.x, c.vx, arrival, rules.width);
      course.meet_y = drift(c.y, c.vy, arrival, rules.height);
      course.wind = {windComponent((course.meet_x - own.x) / arrival - own.vx),
                     windComponent((course.meet_y - own.y) / arrival - own.vy)};
      if (affordable(course.wind) && own.vapour - windCost(course.wind) > c.vapour)
        candidates.push_back(course);
    }
  }
  // Flights away from the nearest clouds that could absorb it.
  std::vector<std::pair<double, int>> dangers;
  for (int i : prediction.place) {
    const CloudState& c = state.clouds[static_cast<std::size_t>(i)];
    if (i != state.own && c.vapour > own.vapour)
      dangers.push_back({std::hypot(c.x - own.x, c.y - own.y), i});
  }
  std::sort(dangers.begin(), dangers.end());
  for (std::size_t d = 0; d < std::min<std::size_t>(dangers.size(), 3); ++d) {
    const CloudState& c = state.clouds[static_cast<std::size_t>(dangers[d].second)];
    const double away = std::atan2(own.y - c.y, own.x - c.x);
    for (double turn : {0.0, 1.0, -1.0}) {
      Course course;
      course.kind = Course::FLIGHT;
      course.cloud = dangers[d].second;
      const double heading = away + turn;
      course.wind = {windComponent(std::cos(heading) * options_.flight_speed - own.vx),
                     windComponent(std::sin(heading) * options_.flight_speed - own.vy)};
      course.meet_x = own.x + std::cos(heading) * options_.flight_speed;
      course.meet_y = own.y + std::sin(heading) * options_.flight_speed;
      if (affordable(course.wind)) candidates.push_back(course);
    }
  }

  const CourseJudge judge(prediction, options_, ticks, own.vapour);
  for (Course& course : candidates) {
    bool seen = false;
    for (const Course& other : courses) {
      seen = seen || (other.wind.dx == course.wind.dx && other.wind.dy == course.wind.dy);
    }
    if (!seen && judge.judge(&course)) courses.push_back(course);
  }
  std::stable_sort(courses.begin(), courses.end(),
                   [](const Course& a, const Course& b) { return a.score() > b.score(); });
  return courses;
}

std::optional<Wind> Planner::choose(const GameState& state, Sketch* sketch) {
  if (state.tick <= last_tick_) return std::nullopt;
  const std::vector<Course> courses = weighCourses(state);
  if (courses.empty()) return std::nullopt;
  last_tick_ = state.tick;
  const Course& best = courses.front();
  const CloudState& own = *state.ownCloud();
  if (sketch != nullptr) {
    if (best.cloud >= 0) {
      const bool flight = best.kind == Course::FLIGHT;
      sketch->markNth(static_cast<std::size_t>(best.cloud), flight ? "fleeing" : "target",
                      flight ? "orange" : "");
      sketch->point(best.meet_x, best.meet_y, "white");
      sketch->line(own.x, own.y, best.meet_x, best.meet_y, "grey");
    }
    // The dangers it steers clear of: the one its course still meets, and
    // the one that keeping its course would meet.
    for (const Course& course : courses) {
      if (&course != &best && course.kind != Course::KEEP) continue;
      if (course.danger_cloud < 0) continue;
      char label[32];
      std::snprintf(label, sizeof label, "danger in %.1f", course.danger_time);
      sketch->markNth(static_cast<std::size_t>(course.danger_cloud), label, "red");
    }
  }
  const double change = std::hypot(best.wind.dx, best.wind.dy);
  if (best.kind == Course::KEEP || change < options_.smallest_change) return std::nullopt;
  if (sketch != nullptr)
    sketch->arrow(own.x, own.y, own.x + best.wind.dx, own.y + best.wind.dy, "cyan");
  return best.wind;
}

}  // namespace players
}  // namespace kelvanor
