/*
 * Opens a replay held in memory, choosing by its first byte between JSON lines and gzip members,
 * and gives out its tick records. openBytes clears the state and fills it anew: JSON lines are
 * kept parsed, while a format 2 file stays compressed in bytes_ beside its checked index. Later
 * reads go by format_, and take records from line_ticks_ or decode a segment through
 * decodeSegment. No decoded segment is kept, so reading a tick twice decodes twice.
 */
#include "arena/replay/replay_reader.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "arena/replay/bots_member.h"
#include "arena/replay/gzip_member.h"
#include "arena/replay/replay_json.h"
#include "arena/replay/replay_segment.h"

namespace arena {

namespace {

std::string knownFormats(const nlohmann::json& format) {
  return "replay format " + format.dump() +
         " is not known to this reader (it reads formats 1 and 2)";
}

}  // namespace

// When the file cannot be read, openBytes is not reached and the replay opened before stays as it
// was.
bool ReplayReader::open(const std::string& path, std::string* error) {
  std::string bytes;
  if (!readRegularFile(path, kMaxReplayFileBytes, &bytes, error)) return false;
  return openBytes(std::move(bytes), error);
}

std::string replayWithoutBots(const std::string& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::uint64_t index_offset = 0;
  std::uint64_t bots_offset = 0;
  // The index trailer is the last kIndexTrailerBytes of the file, and the bots' trailer the same
  // number before it. The size test stands first, because the pointers and subtractions after it
  // would otherwise reach before the start or wrap.
  if (bytes.size() < 2 * kIndexTrailerBytes ||
      !readIndexTrailer(data + bytes.size() - kIndexTrailerBytes, &index_offset) ||
      !readBotsTrailer(data + bytes.size() - 2 * kIndexTrailerBytes, &bots_offset) ||
      bots_offset > bytes.size() - 2 * kIndexTrailerBytes) {
    return bytes;
  }
  // What stands before bots_offset keeps its place, so offsets to it still hold after the cut.
  return bytes.substr(0, static_cast<std::size_t>(bots_offset)) +
         bytes.substr(bytes.size() - kIndexTrailerBytes);
}

bool ReplayReader::openBytes(std::string bytes, std::string* error) {
  bytes_ = std::move(bytes);
  format_ = 0;
  header_ = nullptr;
  footer_ = nullptr;
  ticks_.clear();
  digests_.clear();
  line_ticks_.clear();
  segments_.clear();
  bots_.clear();
  bots_left_out_.clear();
  segments_decoded_ = 0;
  if (bytes_.empty()) {
    *error = "the replay is empty";
    return false;
  }
  if (bytes_.size() > kMaxReplayFileBytes) {
    *error = "the replay is " + std::to_string(bytes_.size()) +
             " bytes, more than a replay may be (" + bytesText(kMaxReplayFileBytes) + ")";
    bytes_.clear();
    return false;
  }
  // `value("type", "")` throws when a record is no object or its type no string; this one handler
  // turns that into a message for both formats.
  try {
    if (static_cast<unsigned char>(bytes_[0]) == 0x1f) return openMembers(error);
    if (bytes_[0] == '{') return openLines(error);
  } catch (const nlohmann::json::exception& e) {
    // A record of the wrong shape: a field of another type than the format's.
    *error = std::string("the replay's records are not of the format's shape: ") + e.what();
    return false;
  }
  *error = "not a replay: it starts with neither a gzip member nor a JSON record";
  return false;
}

bool ReplayReader::openLines(std::string* error) {
  std::vector<nlohmann::json> records;
  if (!parseLines(bytes_, "", kMaxReplayLineBytes, &records, error)) return false;
  if (records.empty() || records[0].value("type", "") != "header") {
    *error = "the first line is not a replay header";
    return false;
  }
  header_ = records[0];
  if (intField(header_, "format", 0) != 1) {
    *error = knownFormats(header_["format"]);
    return false;
  }
  ReplayHeaderNumbers numbers;
  if (!checkReplayHeader(header_, 1, &numbers, error)) return false;
  format_ = 1;
  for (nlohmann::json& record : records) {
    const std::string type = record.value("type", "");
    if (type == "tick") {
      // The number is read before the record is moved away. Both lists grow together, so a place
      // in ticks_ is the same place in line_ticks_, which readTick uses.
      ticks_.push_back(intField(record, "tick", -1));
      line_ticks_.push_back(std::move(record));
    } else if (type == "footer") {
      footer_ = std::move(record);
    }
  }
  bytes_.clear();
  return true;
}

bool ReplayReader::openMembers(std::string* error) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes_.data());
  const std::size_t size = bytes_.size();
  // The header first, so that a file of another format says so even when
  // it is cut short.
  std::string text;
  std::string why;
  std::size_t header_bytes = 0;
  if (!gunzipMember(data, size, kMaxHeaderMemberBytes, &text, &header_bytes, &why)) {
    *error = memberError("the replay's header", why);
    return false;
  }
  std::vector<nlohmann::json> records;
  if (!parseLines(text, "header: ", kMaxHeaderMemberBytes, &records, error)) return false;
  if (records.size() != 1 || records[0].value("type", "") != "header") {
    *error = "the first member is not a replay header";
    return false;
  }
  header_ = records[0];
  if (intField(header_, "format", 0) != 2) {
    *error = knownFormats(header_["format"]);
    return false;
  }
  ReplayHeaderNumbers numbers;
  if (!checkReplayHeader(header_, 2, &numbers, error)) return false;
  ReplayMemberPlaces places;
  if (!findReplayMembers(data, size, header_bytes, &places, error)) return false;
  // Lets go of the header's text before the index is inflated, which may take up to 32 MiB.
  text.clear();
  text.shrink_to_fit();
  std::size_t index_bytes = 0;
  if (!gunzipMember(data + places.index_at, places.index_end - places.index_at, kMaxMemberBytes,
                    &text, &index_bytes, &why) ||
      places.index_at + index_bytes != places.index_end) {
    *error = memberError("the replay's index", why);
    return false;
  }
  records.clear();
  if (!parseLines(text, "index: ", kMaxMemberBytes, &records, error)) return false;
  text.clear();
  text.shrink_to_fit();
  // Points into `records`, which must therefore stay untouched until checkReplayIndex is done;
  // footer_ is a copy and outlives it. Without an index record this stays null, and the check
  // refuses that.
  const nlohmann::json* index = nullptr;
  for (const nlohmann::json& record : records) {
    if (record.value("type", "") == "footer") footer_ = record;
    if (record.value("type", "") == "index") index = &record;
  }
  ReplayIndex checked;
  if (!checkReplayIndex(index, numbers, size, header_bytes, places.index_at, &checked, error)) {
    return false;
  }
  // Taken over only after the whole index has passed. ticks_ has to be filled before
  // readBotsMember, which is given it.
  ticks_ = std::move(checked.ticks);
  digests_ = std::move(checked.digests);
  segments_ = std::move(checked.segments);
  records.clear();
  if (places.bots_end > 0 &&
      !readBotsMember(bytes_, places.bots_at, places.bots_end, numbers.players, ticks_, &bots_,
                      &bots_left_out_, error)) {
    return false;
  }
  format_ = 2;
  return true;
}

bool ReplayReader::decodeSegment(std::size_t index,
                                 const std::function<bool(nlohmann::json&)>& emit,
                                 std::string* error) {
  ++segments_decoded_;
  return decodeReplaySegment(bytes_, index, segments_[index], emit, error);
}

bool ReplayReader::readTick(int tick, nlohmann::json* record, std::string* error) {
  // The binary search needs ticks_ in ascending order.
  const auto at = std::lower_bound(ticks_.begin(), ticks_.end(), tick);
  if (at == ticks_.end() || *at != tick) {
    *error = "the replay holds no tick " + std::to_string(tick);
    return false;
  }
  const std::size_t place = static_cast<std::size_t>(at - ticks_.begin());
  if (format_ == 1) {
    *record = line_ticks_[place];
    return true;
  }
  // The last segment that starts at or before the tick.
  const auto segment =
      std::upper_bound(segments_.begin(), segments_.end(), tick,
                       [](int wanted, const ReplaySegment& s) { return wanted < s.first_tick; });
  // With segments starting at 0, 4 and 8 and tick 5, upper_bound stops at the one starting at 8,
  // place 2, so the tick is in segment 1. The subtraction does not go below zero, since a tick
  // found in ticks_ is not before the first segment.
  const std::size_t index = static_cast<std::size_t>(segment - segments_.begin()) - 1;
  bool found = false;
  const bool decoded = decodeSegment(
      index,
      [&](nlohmann::json& made) {
        // Returning true goes on to the next record. Returning false once the tick is found spares
        // making the rest of the segment, and decodeSegment still reports success.
        if (intField(made, "tick", -1) != tick) return true;
        *record = std::move(made);
        found = true;
        return false;
      },
      error);
  if (decoded && !found) *error = "the replay holds no tick " + std::to_string(tick);
  return decoded && found;
}

bool ReplayReader::forEachTick(int last,
                               const std::function<bool(nlohmann::json& record)>& visit,
                               std::string* error) {
  if (format_ == 1) {
    for (nlohmann::json& record : line_ticks_) {
      if (intField(record, "tick", -1) > last) break;
      // `visit` may change or move what it is given, so it gets a copy and the stored record stays
      // whole.
      nlohmann::json copy = record;
      if (!visit(copy)) return false;
    }
    return true;
  }
  // Each record is made, visited and let go in turn: a segment's ticks are
  // never held whole at once.
  bool stopped = false;
  // With `last` 5 and segments starting at 0, 4 and 8, segment 1 stops when tick 6 comes and
  // segment 2 is not decoded at all.
  for (std::size_t i = 0; i < segments_.size() && segments_[i].first_tick <= last; ++i) {
    const bool decoded = decodeSegment(
        i,
        [&](nlohmann::json& record) {
          // Going past `last` is a normal end, so `stopped` stays false and forEachTick still
          // returns true.
          if (intField(record, "tick", -1) > last) return false;
          stopped = !visit(record);
          return !stopped;
        },
        error);
    if (!decoded || stopped) return false;
  }
  return true;
}

// Appends to `records` without clearing it, and on a damaged segment leaves there what came
// before. Unlike forEachTick, it holds all the ticks at once.
bool ReplayReader::readAll(std::vector<nlohmann::json>* records, std::string* error) {
  records->push_back(header_);
  if (format_ == 1) {
    records->insert(records->end(), line_ticks_.begin(), line_ticks_.end());
  } else {
    for (std::size_t i = 0; i < segments_.size(); ++i) {
      const bool decoded = decodeSegment(
          i,
          [&](nlohmann::json& record) {
            records->push_back(std::move(record));
            return true;
          },
          error);
      if (!decoded) return false;
    }
  }
  if (!footer_.is_null()) records->push_back(footer_);
  return true;
}

}  // namespace arena
