// The planner's numbers, each a flag of its command line: how far it looks
// ahead, which courses it weighs and how it charges danger
// (players/planner/README.md explains each).
//
// Plain values; the parser is a pure function of the arguments.
#ifndef KELVANOR_PLAYERS_PLANNER_PLANNER_OPTIONS_H_
#define KELVANOR_PLAYERS_PLANNER_PLANNER_OPTIONS_H_

#include <string>
#include <vector>

namespace kelvanor {
namespace players {

struct PlannerOptions {
  int horizon = 40;              // ticks each course is played ahead
  int targets = 12;              // nearest targets whose intercepts are weighed
  int arrivals = 7;              // arrival times tried for each target
  double soonest_arrival = 0.5;  // units of game time
  double latest_arrival = 6;     // units of game time
  int max_clouds = 150;          // the nearest clouds the prediction keeps
  double margin = 5;             // vapour kept in hand beyond a wind's cost
  double cost_weight = 1;        // how many times its cost a wind is charged
  double patience = 0.5;         // units of game time added to every course's time
  double threat_speed = 40;      // the most a thunderstorm is taken to add to its speed
  double danger_weight = 0.25;    // the charge of a danger, in own vapour per unit of time
  double danger_time = 0.5;      // units of game time added to a danger's meeting time
  double flight_speed = 25;      // the speed of a flight away from danger
  double smallest_change = 2;    // a smaller change of velocity is not sent
  double width = 800;            // the plane, at least (the clouds widen it)
  double height = 600;
  int tick_limit = 300;  // the game's length in ticks
};

// The flags and what each means, for --help.
std::string plannerUsage();

// Reads the flags in `arguments` (without the program's name) into
// `*options`, which starts from its defaults. False with `*error` set when a
// flag is unknown, lacks its value or has a value out of its range;
// `*options` then holds what was read before. "--help" sets `*help`.
bool parsePlannerOptions(const std::vector<std::string>& arguments, PlannerOptions* options,
                         bool* help, std::string* error);

}  // namespace players
}  // namespace kelvanor

#endif  // KELVANOR_PLAYERS_PLANNER_PLANNER_OPTIONS_H_
