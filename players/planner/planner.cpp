// The planner: joins as "planner" and, every turn, steers on the course that
// its look ahead with the arena's rules finds best
// (players/planner/planner_strategy.h), drawing its plan each turn. Its
// numbers are flags (planner --help).

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "players/common/sample_player.h"
#include "players/planner/planner_options.h"
#include "players/planner/planner_strategy.h"

namespace {

// The one planner of this process: playGame takes a plain function.
std::optional<kelvanor::players::Planner> planner;

std::optional<kelvanor::players::Wind> chooseAndDraw(const kelvanor::players::GameState& state,
                                                     kelvanor::players::Sketch* sketch) {
  return planner->choose(state, sketch);
}

}  // namespace

int main(int argc, char** argv) {
  kelvanor::players::PlannerOptions options;
  bool help = false;
  std::string error;
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (!kelvanor::players::parsePlannerOptions(arguments, &options, &help, &error)) {
    std::cerr << "planner: " << error << "; see planner --help\n";
    return 2;
  }
  if (help) {
    std::cout << kelvanor::players::plannerUsage();
    return 0;
  }
  planner.emplace(options);
  return kelvanor::players::playGame("planner", chooseAndDraw);
}
