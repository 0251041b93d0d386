/*
 * Turns the planner's command line into a PlannerOptions and prints its help text, both from one
 * table of flags. Each row ties a flag's name to the option it sets and the range it accepts, so
 * the parser, its error messages and the usage text share the same limits. The parser checks a
 * value fully before storing it, and compares the two arrival times only once all arguments are
 * read.
 */
#include "players/planner/planner_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace kelvanor {
namespace players {
namespace {

// One row of the table. The pointers to members say which field of a PlannerOptions the flag sets;
// whichever is not null also decides whether fractions are accepted. Both bounds are inclusive.
struct Flag {
  const char* name;
  const char* help;
  double PlannerOptions::*real;  // one of these two is set
  int PlannerOptions::*whole;
  double least;
  double most;
};

// The order here is the order of the help text. Some lower bounds protect the strategy: it divides
// by the soonest arrival, so that must stay above 0, and it needs at least one cloud kept, its
// own.
const Flag kFlags[] = {
    {"--horizon", "ticks each course is played ahead", nullptr, &PlannerOptions::horizon, 1, 300},
    {"--targets", "nearest targets whose intercepts are weighed", nullptr,
     &PlannerOptions::targets, 0, 200},
    {"--arrivals", "arrival times tried for each target", nullptr, &PlannerOptions::arrivals, 1,
     50},
    {"--soonest-arrival", "the soonest arrival tried, units of game time",
     &PlannerOptions::soonest_arrival, nullptr, 0.15, 100},
    {"--latest-arrival", "the latest arrival tried, units of game time",
     &PlannerOptions::latest_arrival, nullptr, 0.15, 100},
    {"--max-clouds", "the nearest clouds the prediction keeps", nullptr,
     &PlannerOptions::max_clouds, 1, 20000},
    {"--margin", "vapour kept in hand beyond a wind's cost", &PlannerOptions::margin, nullptr, 0,
     1e6},
    {"--cost-weight", "how many times its cost a wind is charged", &PlannerOptions::cost_weight,
     nullptr, 0, 100},
    {"--patience", "units of game time added to every course's time", &PlannerOptions::patience,
     nullptr, 0.01, 100},
    {"--threat-speed", "the most a thunderstorm is taken to add to its speed",
     &PlannerOptions::threat_speed, nullptr, 0, 1e4},
    {"--danger-weight", "a danger's charge, own vapour per unit of game time",
     &PlannerOptions::danger_weight, nullptr, 0, 1e3},
    {"--danger-time", "units of game time added to a danger's meeting time",
     &PlannerOptions::danger_time, nullptr, 0.01, 100},
    {"--flight-speed", "the speed of a flight away from danger", &PlannerOptions::flight_speed,
     nullptr, 0, 1e4},
    {"--smallest-change", "a smaller change of velocity is not sent",
     &PlannerOptions::smallest_change, nullptr, 0, 1e4},
    {"--width", "the plane's width, at least (the clouds widen it)", &PlannerOptions::width,
     nullptr, 1, 1e7},
    {"--height", "the plane's height, at least", &PlannerOptions::height, nullptr, 1, 1e7},
    {"--ticks", "the game's length in ticks", nullptr, &PlannerOptions::tick_limit, 1, 1000000},
};

// Trims the six decimals of std::to_string: 0.250000 becomes 0.25, and 40.000000 loses its zeros,
// then its point, to give 40.
std::string number(double value) {
  std::string text = std::to_string(value);
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

std::string plannerUsage() {
  const PlannerOptions defaults;
  std::string text =
      "usage: planner [flags]\n"
      "Plays the cloud game on 127.0.0.1:1986: each turn it plays candidate courses\n"
      "ahead with the arena's rules and steers on the one that brings in the most\n"
      "vapour per unit of game time, less what its dangers could cost.\n\n";
  for (const Flag& flag : kFlags) {
    const double value = flag.real != nullptr ? defaults.*flag.real : defaults.*flag.whole;
    std::string line = std::string("  ") + flag.name + " N";
    // Pads to column 22 so the help texts line up. The longest names fill 21 characters; a longer
    // one would lose its end here.
    line.resize(22, ' ');
    text += line + flag.help + " (default " + number(value) + ")\n";
  }
  text += "  --help              this text\n";
  return text;
}

bool parsePlannerOptions(const std::vector<std::string>& arguments, PlannerOptions* options,
                         bool* help, std::string* error) {
  *help = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (name == "--help") {
      *help = true;
      // Reading goes on after --help, so a bad flag behind it still fails.
      continue;
    }
    const Flag* flag = nullptr;
    for (const Flag& known : kFlags) {
      if (name == known.name) flag = &known;
    }
    if (flag == nullptr) {
      *error = "unknown flag " + name;
      return false;
    }
    if (i + 1 >= arguments.size()) {
      *error = name + " needs a value";
      return false;
    }
    // Takes the next argument whatever it looks like, so -1 reaches the range check instead of
    // being read as a flag.
    const std::string& text = arguments[++i];
    // strtod sets errno on a range error but does not clear it on success, so an old error would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    const bool whole = flag->whole == nullptr || value == std::floor(value);
    // Empty text needs its own test, as strtod then stops at the end of the string just as after a
    // full read. A NaN would pass both range comparisons, so isfinite must catch it.
    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || !std::isfinite(value) ||
        !whole || value < flag->least || value > flag->most) {
      *error = name + " takes " + (flag->whole != nullptr ? "a whole number" : "a number") +
               " from " + number(flag->least) + " to " + number(flag->most) + ", not '" + text +
               "'";
      return false;
    }
    if (flag->real != nullptr) {
      options->*flag->real = value;
    } else {
      // The range check comes first because converting a double too large for an int is undefined.
      options->*flag->whole = static_cast<int>(value);
    }
  }
  // Checked after the loop so the flags may come in either order. Defaults count too:
  // --soonest-arrival 10 alone is refused, as the latest stays 6.
  if (options->latest_arrival < options->soonest_arrival) {
    *error = "--latest-arrival is before --soonest-arrival";
    return false;
  }
  return true;
}

}  // namespace players
}  // namespace kelvanor
