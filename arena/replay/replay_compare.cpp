/*
 * Reduces each replay to a list of ticks with one digest each, walks the two lists in step to the
 * first mismatch, and only then decodes that one tick to say which clouds and commands it holds.
 * compareReplays drives this: the digests come from both indexes or are computed from the recorded
 * clouds, findFirstDifference fills in the verdict, and differingClouds merges the two worlds by
 * id. Both walks need ascending order, of ticks in the one and of ids in the other; recordClouds
 * sorts the clouds for the second.
 */
#include "arena/replay/replay_compare.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <utility>

#include "arena/replay/replay_json.h"
#include "arena/replay/world_digest.h"

namespace arena {

namespace {

struct TickDigest {
  int tick;
  std::uint64_t digest;
};

// The digests of the index, tick by tick.
std::vector<TickDigest> indexDigests(const ReplayReader& reader) {
  // Entry i of ticks() and entry i of digests() must belong to the same tick, since one index
  // reads both.
  std::vector<TickDigest> digests;
  digests.reserve(reader.ticks().size());
  for (std::size_t i = 0; i < reader.ticks().size(); ++i) {
    digests.push_back({reader.ticks()[i], reader.digests()[i]});
  }
  return digests;
}

// The digest of the clouds of every tick the replay holds, as it holds them
// (to the hundredth): one tick's record at a time.
bool stateDigests(ReplayReader& reader, std::vector<TickDigest>* digests, std::string* error) {
  digests->reserve(reader.ticks().size());
  // One vector serves every tick, as recordClouds empties it before filling it.
  std::vector<WorldCloud> clouds;
  return reader.forEachTick(
      INT_MAX,
      [&](nlohmann::json& record) {
        if (!recordClouds(record, &clouds, error)) return false;
        digests->push_back({intField(record, "tick", -1), worldDigest(clouds)});
        return true;
      },
      error);
}

// The index of the first entry at or after `from`, or the size when there is none, which ends the
// caller's loop before it starts. Needs ascending ticks.
std::size_t firstFrom(const std::vector<TickDigest>& digests, int from) {
  std::size_t i = 0;
  while (i < digests.size() && digests[i].tick < from) ++i;
  return i;
}

// The first tick from the later first tick of the two on at which the
// digests differ, or that one replay holds and the other does not.
void findFirstDifference(const std::vector<TickDigest>& a, const std::vector<TickDigest>& b,
                         ReplayComparison* result) {
  int from = 0;
  // A replay that starts at tick 40 is compared with one that starts at 0 from 40 on. With one
  // list empty, the other's first tick becomes the difference; with both empty, `from` stays 0 and
  // the games count as the same.
  if (!a.empty() && !b.empty()) {
    from = std::max(a.front().tick, b.front().tick);
  } else if (!a.empty() || !b.empty()) {
    from = a.empty() ? b.front().tick : a.front().tick;
  }
  result->from_tick = from;
  // One less than the start means that no tick has agreed yet; comparisonText tests for this.
  result->last_tick = from - 1;
  std::size_t i = firstFrom(a, from);
  std::size_t j = firstFrom(b, from);
  const auto differ = [&](int tick, char only_in) {
    result->same = false;
    result->first_tick = tick;
    result->only_in = only_in;
  };
  for (; i < a.size() && j < b.size(); ++i, ++j) {
    // The smaller tick is the one the other replay lacks: with a at 12 and b at 13, the first
    // difference is tick 12, only in 'a'.
    if (a[i].tick != b[j].tick) {
      return a[i].tick < b[j].tick ? differ(a[i].tick, 'a') : differ(b[j].tick, 'b');
    }
    if (a[i].digest != b[j].digest) return differ(a[i].tick, 0);
    result->last_tick = a[i].tick;
  }
  // One list ran out with everything before it equal: if a ends at 99 and b goes on, tick 100 is
  // only in 'b'.
  if (i < a.size()) return differ(a[i].tick, 'a');
  if (j < b.size()) return differ(b[j].tick, 'b');
}

// Exact equality of the numbers. The id is left out because differingClouds has already paired the
// clouds by it.
bool sameCloud(const WorldCloud& a, const WorldCloud& b) {
  return a.kind == b.kind && a.owner == b.owner && a.x == b.x && a.y == b.y && a.vx == b.vx &&
         a.vy == b.vy && a.vapour == b.vapour;
}

// The clouds that differ between two ticks' clouds, both in id order.
std::vector<CloudDifference> differingClouds(const std::vector<WorldCloud>& a,
                                             const std::vector<WorldCloud>& b) {
  std::vector<CloudDifference> clouds;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    // Ids 1, 2, 4 against 1, 3, 4 give 2 only in a and 3 only in b, while 1 and 4 are compared.
    // The end tests come first so that neither list is read past its end.
    if (j == b.size() || (i < a.size() && a[i].id < b[j].id)) {
      clouds.push_back({a[i].id, a[i], std::nullopt});
      ++i;
    } else if (i == a.size() || b[j].id < a[i].id) {
      clouds.push_back({b[j].id, std::nullopt, b[j]});
      ++j;
    } else {
      if (!sameCloud(a[i], b[j])) clouds.push_back({a[i].id, a[i], b[j]});
      ++i;
      ++j;
    }
  }
  return clouds;
}

// The record of `tick` in `reader` with its clouds, when the replay holds it.
bool readDifferingTick(ReplayReader& reader, int tick, const std::string& name,
                       nlohmann::json* commands,
                       std::vector<WorldCloud>* clouds, std::string* error) {
  nlohmann::json record;
  std::string why;
  if (!reader.readTick(tick, &record, &why) || !recordClouds(record, clouds, &why)) {
    *error = name + ": " + why;
    return false;
  }
  // Without a list of commands the caller's value stays as it was, which from compareReplays is an
  // empty array.
  const auto found = record.find("commands");
  if (found != record.end() && found->is_array()) *commands = *found;
  return true;
}

}  // namespace

bool recordClouds(const nlohmann::json& record, std::vector<WorldCloud>* clouds,
                  std::string* error) {
  clouds->clear();
  const auto list = record.find("clouds");
  if (list == record.end() || !list->is_array()) {
    *error = "tick " + std::to_string(intField(record, "tick", -1)) + " holds no list of clouds";
    return false;
  }
  for (const nlohmann::json& cloud : *list) {
    WorldCloud made;
    long long id = 0;
    long long owner = 0;
    const auto kind = cloud.is_object() ? cloud.find("kind") : cloud.end();
    // The int bounds make the casts below exact, and the leading is_object() test stops the chain
    // before `kind` is looked at for a value that has no fields.
    bool whole = cloud.is_object() && wholeField(cloud, "id", INT_MIN, INT_MAX, &id) &&
                 wholeField(cloud, "owner", INT_MIN, INT_MAX, &owner) && kind != cloud.end() &&
                 (*kind == "THUNDERSTORM" || *kind == "RAINCLOUD");
    const std::pair<const char*, double*> numbers[] = {{"x", &made.x},
                                                       {"y", &made.y},
                                                       {"vx", &made.vx},
                                                       {"vy", &made.vy},
                                                       {"vapour", &made.vapour}};
    for (const auto& [key, value] : numbers) {
      if (!whole) break;
      const auto found = cloud.find(key);
      whole = found != cloud.end() && found->is_number();
      if (whole) *value = found->get<double>();
    }
    if (!whole) {
      *error = "tick " + std::to_string(intField(record, "tick", -1)) + " holds a cloud " +
               shownValue(cloud) +
               " without a whole id and owner, a known kind and its numbers";
      return false;
    }
    made.id = static_cast<int>(id);
    made.owner = static_cast<int>(owner);
    made.kind = *kind == "THUNDERSTORM" ? Kind::THUNDERSTORM : Kind::RAINCLOUD;
    clouds->push_back(made);
  }
  // differingClouds needs ascending ids. Clouds that share an id keep the order of the record.
  std::stable_sort(clouds->begin(), clouds->end(),
                   [](const WorldCloud& l, const WorldCloud& r) { return l.id < r.id; });
  return true;
}

bool compareReplays(ReplayReader& a, ReplayReader& b, ReplayComparison* result,
                    std::string* error, const std::string& name_a, const std::string& name_b) {
  *result = ReplayComparison();
  std::vector<TickDigest> digests_a;
  std::vector<TickDigest> digests_b;
  // One replay without digests sends both through the states: a digest of the full world and one
  // of clouds rounded to hundredths could differ for the same game.
  const bool by_index = a.format() == 2 && b.format() == 2 && !a.digests().empty() &&
                        !b.digests().empty();
  if (by_index) {
    result->by = "digests";
    digests_a = indexDigests(a);
    digests_b = indexDigests(b);
  } else {
    result->by = "states";
    std::string why;
    if (!stateDigests(a, &digests_a, &why)) {
      *error = name_a + ": " + why;
      return false;
    }
    if (!stateDigests(b, &digests_b, &why)) {
      *error = name_b + ": " + why;
      return false;
    }
  }
  findFirstDifference(digests_a, digests_b, result);
  digests_a.clear();
  digests_b.clear();
  if (result->same) return true;
  std::vector<WorldCloud> clouds_a;
  std::vector<WorldCloud> clouds_b;
  // The replay that lacks the tick is not asked for it, as that read would fail the whole
  // comparison.
  if (result->only_in != 'b' &&
      !readDifferingTick(a, result->first_tick, name_a, &result->commands_a, &clouds_a, error)) {
    return false;
  }
  if (result->only_in != 'a' &&
      !readDifferingTick(b, result->first_tick, name_b, &result->commands_b, &clouds_b, error)) {
    return false;
  }
  // With the tick in one replay only, the merge would list every cloud as missing from the other,
  // so the list stays empty.
  if (result->only_in == 0) result->clouds = differingClouds(clouds_a, clouds_b);
  return true;
}

}  // namespace arena
