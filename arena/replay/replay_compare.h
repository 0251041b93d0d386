// Whether two replays are the same game, and otherwise where they part: the
// first tick at which their worlds differ, the clouds that differ there and
// the commands that came in just before it. Compared by the worlds' digests
// of the replays' indexes (world_digest.h) when both have them, and by the
// states the replays hold at every tick when one lacks them. The readers are
// borrowed; what the comparison finds is the caller's. Single-threaded.
#ifndef KELVANOR_ARENA_REPLAY_REPLAY_COMPARE_H_
#define KELVANOR_ARENA_REPLAY_REPLAY_COMPARE_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "arena/game/simulation.h"
#include "arena/replay/replay_reader.h"

namespace arena {

// A cloud that differs at the first differing tick: as each replay holds
// it, or none where that replay lacks it.
struct CloudDifference {
  int id = 0;
  std::optional<WorldCloud> a;
  std::optional<WorldCloud> b;
};

struct ReplayComparison {
  bool same = true;
  // "digests" (the worlds' digests of both indexes) or "states" (the
  // clouds of every tick, to the hundredth the replays hold).
  std::string by;
  // The ticks compared: from the later of the two first ticks on.
  int from_tick = 0;
  int last_tick = -1;  // the last both hold and agree on up to, when same
  // When not the same: the first tick at which the worlds differ, and
  // which replay alone holds it ('a' or 'b'), or 0 when both do.
  int first_tick = -1;
  char only_in = 0;
  // The clouds that differ at first_tick, in id order; none when one
  // replay lacks the tick, or when only the digests differ (below the
  // hundredths the replays hold).
  std::vector<CloudDifference> clouds;
  // The commands each replay records at first_tick: those received since
  // the tick before, as the replay holds them ({"player","command","result"}).
  nlohmann::json commands_a = nlohmann::json::array();
  nlohmann::json commands_b = nlohmann::json::array();
};

// The clouds of a tick record as a world holds them, in id order. False with
// `error` set for a cloud without a whole id, a known kind, its numbers or
// a whole owner.
bool recordClouds(const nlohmann::json& record, std::vector<WorldCloud>* clouds,
                  std::string* error);

// Compares the replays that `a` and `b` opened into `result`. False with
// `error` set when a segment of either is damaged or a tick holds a cloud
// of another shape; `error` then opens with that replay's name ("A: ...").
bool compareReplays(ReplayReader& a, ReplayReader& b, ReplayComparison* result,
                    std::string* error, const std::string& name_a = "A",
                    const std::string& name_b = "B");

}  // namespace arena

#endif  // KELVANOR_ARENA_REPLAY_REPLAY_COMPARE_H_
