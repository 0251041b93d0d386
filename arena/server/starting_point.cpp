/*
 * Settles the seed, rules, folder and limits a game begins with. findStartingPoint fills them from
 * the flags first and, when a replay is named, replaces them with what the restored game says. The
 * other methods branch on whether a restored game is held, so they need findStartingPoint to have
 * returned 0 first.
 */
#include "arena/server/starting_point.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <random>

#include "arena/common/terminal_text.h"

namespace arena {

namespace {

Rules rulesFor(const Options& options) {
  Rules rules;
  rules.tick_limit = options.ticks;
  rules.rainclouds = options.rainclouds;
  rules.width = options.width;
  rules.height = options.height;
  return rules;
}

}  // namespace

int findStartingPoint(const Options& options, int expected, std::ostream& err,
                      StartingPoint* point) {
  // The mask binds to the random draw alone: a seed given by flag is used whole, a drawn one fits
  // in 32 bits.
  point->seed = options.has_seed ? options.seed : std::random_device{}() & 0xFFFFFFFFull;
  point->rules = rulesFor(options);
  point->folder = RunFolder::ofGame(options.out, point->seed);
  point->sized = options;
  if (options.from.empty()) return 0;
  std::string error;
  point->restored = restoreGame(options.from, options.from_tick, &error);
  const RestoredGame* restored = point->restored.get();
  if (!restored) {
    // The error may quote the replay: the file is not the arena's own.
    err << "arena: cannot start from tick " << options.from_tick << " of "
        << printable(options.from) << ": " << printable(error) << std::endl;
    return 2;
  }
  const int players = static_cast<int>(restored->players.size());
  // The restored game stays in the point on this failure too, while seed, rules and folder are
  // still those of the flags.
  if (players != expected) {
    err << "arena: " << printable(options.from) << " is a game of " << players
        << (players == 1 ? " player" : " players") << ": give as many with --bot and --wait, not "
        << expected << std::endl;
    return 2;
  }
  point->seed = restored->seed;
  point->rules = restored->rules;
  point->sized.ticks = restored->rules.tick_limit;
  // The states' bound grows with the clouds there can be: those of the
  // rules, or more when the world holds more at the tick.
  point->sized.rainclouds =
      std::max(restored->rules.rainclouds, static_cast<int>(restored->world->clouds().size()));
  // Must follow the seed's replacement above, as the folder is made from the replay's seed.
  point->folder = RunFolder::ofGameFrom(options.out, point->seed, options.from_tick);
  return 0;
}

std::unique_ptr<Referee> StartingPoint::referee(const std::vector<Referee::Entrant>& players,
                                                int max_commands) const {
  auto referee = std::make_unique<Referee>(rules, seed, max_commands);
  if (restored) {
    std::vector<int> clouds;
    // The ids keep the order of the restored players, whose count findStartingPoint matched to the
    // expected one.
    for (const RestoredPlayer& player : restored->players) clouds.push_back(player.cloud_id);
    referee->resume(players, *restored->world, clouds,
                    "out before tick " + std::to_string(restored->tick));
  } else {
    referee->start(players);
  }
  return referee;
}

nlohmann::json StartingPoint::from() const {
  if (!restored) return nullptr;
  std::error_code ignored;
  // With an error code given, absolute() reports failure by an empty path instead of throwing, and
  // the replay's path is then written as it was given.
  const std::filesystem::path source = std::filesystem::absolute(restored->replay, ignored);
  return {{"replay", source.empty() ? restored->replay : source.generic_string()},
          {"tick", restored->tick}};
}

}  // namespace arena
