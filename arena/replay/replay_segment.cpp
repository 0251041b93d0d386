/*
 * Turns one compressed stretch of a replay back into full tick records. decodeReplaySegment
 * inflates and parses it, then makeWhole walks the lines in tick order, with a CloudState carrying
 * the clouds from one line to the next. Since a delta builds on the state left by the line before,
 * none can be skipped or read alone. Bad data ends in false and a message that names the segment,
 * whereas an `emit` that returns false ends the walk early as a success.
 */
#include "arena/replay/replay_segment.h"

#include <climits>
#include <cmath>
#include <map>
#include <vector>

#include "arena/game/simulation.h"
#include "arena/replay/gzip_member.h"
#include "arena/replay/replay_json.h"
#include "arena/replay/replay_reader.h"

namespace arena {

namespace {

// The clouds of a tick by id, made whole from a keyframe and the changes
// after it.
class CloudState {
 public:
  void reset(const nlohmann::json& clouds) {
    clouds_.clear();
    for (const nlohmann::json& cloud : clouds) clouds_[intField(cloud, "id", -1)] = cloud;
  }

  // The order counts: a move must find its cloud after removals and replacements are in. An entry
  // of `changed` replaces the whole cloud or adds a new one. A false return can leave part of the
  // delta applied, so the state must not be used after it.
  bool apply(const nlohmann::json& delta) {
    for (const nlohmann::json& id : delta.value("gone", nlohmann::json::array())) {
      clouds_.erase(intOr(id, -1));
    }
    for (const nlohmann::json& cloud : delta.value("changed", nlohmann::json::array())) {
      clouds_[intField(cloud, "id", -1)] = cloud;
    }
    const nlohmann::json moved = delta.value("moved", nlohmann::json::array());
    if (moved.size() % 3 != 0) return false;
    // Triples of id, dx and dy, the steps in hundredths: 7, 3, -2 takes cloud 7 from x 1.25, y 2.5
    // to (125 + 3) / 100 = 1.28 and (250 - 2) / 100 = 2.48.
    for (std::size_t i = 0; i < moved.size(); i += 3) {
      long long id = 0;
      if (!wholeNumber(moved[i], INT_MIN, INT_MAX, &id)) return false;
      const auto found = clouds_.find(static_cast<int>(id));
      if (found == clouds_.end()) return false;
      nlohmann::json& cloud = found->second;
      // Whole hundredths, so that the sum is exact; the double of h / 100 is
      // the one the decimal text of format 1 reads as.
      const double x = std::round(cloud["x"].get<double>() * 100.0) + moved[i + 1].get<double>();
      const double y = std::round(cloud["y"].get<double>() * 100.0) + moved[i + 2].get<double>();
      cloud["x"] = x / 100.0;
      cloud["y"] = y / 100.0;
    }
    return true;
  }

  std::size_t size() const { return clouds_.size(); }

  // Copies the clouds in rising order of id, as the map keeps them.
  nlohmann::json clouds() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [id, cloud] : clouds_) list.push_back(cloud);
    return list;
  }

 private:
  std::map<int, nlohmann::json> clouds_;
};

// The parsed `lines` of `segment`: its keyframe and its deltas, each made
// into a record with every cloud and handed to `emit`, one at a time.
bool makeWhole(const ReplaySegment& segment, const std::string& where,
               std::vector<nlohmann::json>* decoded,
               const std::function<bool(nlohmann::json&)>& emit, std::string* error) {
  std::vector<nlohmann::json>& lines = *decoded;
  if (lines.size() != static_cast<std::size_t>(segment.ticks)) {
    *error = where + " holds " + std::to_string(lines.size()) + " ticks, not the " +
             std::to_string(segment.ticks) + " of its entry in the index";
    return false;
  }
  if (lines[0].value("type", "") != "tick") {
    *error = where + " does not begin with a keyframe";
    return false;
  }
  CloudState state;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    nlohmann::json& line = lines[i];
    if (intField(line, "tick", -1) != segment.first_tick + static_cast<int>(i)) {
      *error = where + " holds tick " + shownValue(line.value("tick", nlohmann::json())) +
               " where its index entry gives tick " +
               std::to_string(segment.first_tick + static_cast<int>(i));
      return false;
    }
    if (i == 0) {
      // No more clouds than a world holds: the state is copied into each record.
      const auto clouds = line.find("clouds");
      if (clouds == line.end() || !clouds->is_array() ||
          clouds->size() > static_cast<std::size_t>(kMaxClouds)) {
        *error = where + ": tick " + std::to_string(segment.first_tick) +
                 " is not a list of at most " + std::to_string(kMaxClouds) + " clouds";
        return false;
      }
      // Taken before `emit`, which gets the line by reference and may change it.
      state.reset(*clouds);
      if (!emit(line)) return true;
      line = nullptr;
      continue;
    }
    // The type is tested first so that another kind of record never reaches apply. The size is
    // tested after it, as a delta can add clouds.
    if (line.value("type", "") != "delta" || !state.apply(line) ||
        state.size() > static_cast<std::size_t>(kMaxClouds)) {
      *error = where + ": tick " + std::to_string(segment.first_tick + static_cast<int>(i)) +
               " is not a set of changes to the clouds before it";
      return false;
    }
    nlohmann::json record = {{"type", "tick"},
                             {"tick", line["tick"]},
                             {"clouds", state.clouds()},
                             {"commands", line["commands"]},
                             {"events", line["events"]}};
    line = nullptr;
    if (!emit(record)) return true;
  }
  return true;
}

}  // namespace

bool decodeReplaySegment(const std::string& bytes, std::size_t index, const ReplaySegment& segment,
                         const std::function<bool(nlohmann::json&)>& emit, std::string* error) {
  const std::string where =
      "segment " + std::to_string(index) + " (at byte " + std::to_string(segment.offset) + ")";
  std::string text;
  std::string why;
  std::size_t used = 0;
  // A member that inflates well but ends before the length given in the index is refused too,
  // through `used`.
  if (!gunzipMember(reinterpret_cast<const unsigned char*>(bytes.data()) + segment.offset,
                    static_cast<std::size_t>(segment.bytes), kMaxMemberBytes, &text, &used, &why) ||
      used != segment.bytes) {
    *error = memberError(where, why);
    return false;
  }
  std::vector<nlohmann::json> lines;
  if (!parseLines(text, where + ": ", kMaxMemberBytes, &lines, error)) return false;
  // clear() alone may keep the buffer, and the text is not needed beside the parsed lines.
  text.clear();
  text.shrink_to_fit();
  // Json exceptions thrown inside `emit` are caught here as well; other kinds pass through to the
  // caller.
  try {
    return makeWhole(segment, where, &lines, emit, error);
  } catch (const nlohmann::json::exception& e) {
    *error = where + " holds a record not of the format's shape: " + e.what();
    return false;
  }
}

}  // namespace arena
