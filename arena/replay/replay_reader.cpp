#include "arena/replay/replay_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <utility>

#include "arena/replay/gzip_member.h"
#include "arena/game/simulation.h"
#include "arena/replay/replay.h"

namespace arena {

namespace {

std::string knownFormats(const nlohmann::json& format) {
  return "replay format " + format.dump() +
         " is not known to this reader (it reads formats 1 and 2)";
}

// A value of the file for a message: its JSON, cut short when long.
std::string shown(const nlohmann::json& value) {
  constexpr std::size_t kShownBytes = 40;
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > kShownBytes) text = text.substr(0, kShownBytes) + "...";
  return text;
}

// What a member's failure to inflate says: "the replay's index is cut
// short", "segment 3 inflates past 32 MiB".
std::string memberError(const std::string& member, const std::string& why) {
  if (why.rfind("inflates", 0) == 0) return member + " " + why;
  return member + " is " + (why.empty() ? std::string("followed by stray bytes") : why);
}

// Whether `value` is a whole number from `low` to `high` (0 <= high);
// `number` then holds it. A number with a fraction or an exponent is not.
bool wholeNumber(const nlohmann::json& value, long long low, long long high, long long* number) {
  if (value.is_number_unsigned()) {
    const std::uint64_t unsigned_value = value.get<std::uint64_t>();
    if (unsigned_value > static_cast<std::uint64_t>(high)) return false;
    *number = static_cast<long long>(unsigned_value);
  } else if (value.is_number_integer()) {
    *number = value.get<std::int64_t>();
  } else {
    return false;
  }
  return *number >= low && *number <= high;
}

// The field `key` of `object` as a whole number from `low` to `high`; false
// when the object lacks it or it is something else.
bool wholeField(const nlohmann::json& object, const char* key, long long low, long long high,
                long long* number) {
  if (!object.is_object()) return false;
  const auto found = object.find(key);
  return found != object.end() && wholeNumber(*found, low, high, number);
}

// An int of the file, or `otherwise` for anything that is not a whole
// number an int holds (a fraction, 1e300, a string).
int intOr(const nlohmann::json& value, int otherwise) {
  long long number = 0;
  return wholeNumber(value, INT_MIN, INT_MAX, &number) ? static_cast<int>(number) : otherwise;
}

int intField(const nlohmann::json& object, const char* key, int otherwise) {
  if (!object.is_object()) return otherwise;
  const auto found = object.find(key);
  return found == object.end() ? otherwise : intOr(*found, otherwise);
}

// What the JSON text [`at`, `end`) takes in memory once parsed, as the
// reader reckons it before parsing: 64 bytes for each object, array and key,
// 16 for each other value (told by its comma), 48 more for each string (the
// string's own record and its allocation, even when empty), and the text of
// each string longer than a string holds in place. Told from the text alone,
// so that a line past the bound is never parsed.
constexpr std::size_t kStringCost = 48;

std::size_t parsedCost(const char* at, const char* end) {
  std::size_t cost = 16;
  bool in_string = false;
  std::size_t string_bytes = 0;
  for (; at != end; ++at) {
    const char c = *at;
    if (in_string) {
      if (c == '\\' && at + 1 != end) {
        ++at;
        ++string_bytes;
      } else if (c == '"') {
        in_string = false;
        cost += kStringCost;
        if (string_bytes > 15) cost += string_bytes;
      } else {
        ++string_bytes;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      string_bytes = 0;
    } else if (c == '{' || c == '[' || c == ':') {
      cost += 64;
    } else if (c == ',') {
      cost += 16;
    }
  }
  return cost;
}

// The lines of `text`, each parsed; false with `error` naming the first that
// is not JSON, is longer than `max_line` bytes, or would take the records
// past kMaxMemberJsonBytes once parsed (it is then not parsed).
bool parseLines(const std::string& text, const std::string& where, std::size_t max_line,
                std::vector<nlohmann::json>* records, std::string* error) {
  std::size_t start = 0;
  int number = 0;
  std::size_t cost = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ++number;
    if (end - start > max_line) {
      *error = where + "line " + std::to_string(number) + " is longer than " + bytesText(max_line);
      return false;
    }
    if (end > start) {
      cost += parsedCost(text.data() + start, text.data() + end);
      if (cost > kMaxMemberJsonBytes) {
        *error = where + "line " + std::to_string(number) + " would take its records past " +
                 bytesText(kMaxMemberJsonBytes) + " once parsed";
        return false;
      }
      nlohmann::json record =
          nlohmann::json::parse(text.begin() + static_cast<std::ptrdiff_t>(start),
                                text.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
      if (record.is_discarded() || !record.is_object()) {
        *error = where + "line " + std::to_string(number) + " is not a JSON record";
        return false;
      }
      records->push_back(std::move(record));
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

bool ReplayReader::open(const std::string& path, std::string* error) {
  std::string bytes;
  if (!readRegularFile(path, kMaxReplayFileBytes, &bytes, error)) return false;
  return openBytes(std::move(bytes), error);
}

std::string replayWithoutBots(const std::string& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::uint64_t index_offset = 0;
  std::uint64_t bots_offset = 0;
  if (bytes.size() < 2 * kIndexTrailerBytes ||
      !readIndexTrailer(data + bytes.size() - kIndexTrailerBytes, &index_offset) ||
      !readBotsTrailer(data + bytes.size() - 2 * kIndexTrailerBytes, &bots_offset) ||
      bots_offset > bytes.size() - 2 * kIndexTrailerBytes) {
    return bytes;
  }
  return bytes.substr(0, static_cast<std::size_t>(bots_offset)) +
         bytes.substr(bytes.size() - kIndexTrailerBytes);
}

bool ReplayReader::openBytes(std::string bytes, std::string* error) {
  bytes_ = std::move(bytes);
  format_ = 0;
  header_ = nullptr;
  footer_ = nullptr;
  ticks_.clear();
  line_ticks_.clear();
  segments_.clear();
  bots_.clear();
  bots_left_out_.clear();
  first_tick_ = 0;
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

bool ReplayReader::checkHeader(std::string* error) {
  const nlohmann::json& header = header_;
  // `field` of `object` is missing or out of [low, high].
  const auto refuse = [&](const nlohmann::json& object, const std::string& field, long long low,
                          long long high) {
    const auto found = object.find(field);
    *error = "the replay's header " +
             (found == object.end() ? "has no " + field : "gives " + field + " " + shown(*found)) +
             ": it must be a whole number from " + std::to_string(low) + " to " +
             std::to_string(high);
    return false;
  };
  long long number = 0;
  if (format_ == 2 && !wholeField(header, "keyframe_every", 1, kMaxKeyframeEvery, &number)) {
    return refuse(header, "keyframe_every", 1, kMaxKeyframeEvery);
  }
  // Format 1 files made by hand may leave the rules and players out; what
  // they give is held to the same bounds.
  const auto rules = header.find("rules");
  long long tick_limit = kMaxReplayTickLimit;
  if (format_ == 2 || rules != header.end()) {
    if (rules == header.end() || !rules->is_object()) {
      *error = "the replay's header holds no rules";
      return false;
    }
    if (format_ == 2 || rules->contains("tick_limit")) {
      if (!wholeField(*rules, "tick_limit", 1, kMaxReplayTickLimit, &tick_limit)) {
        return refuse(*rules, "tick_limit", 1, kMaxReplayTickLimit);
      }
    }
  }
  const auto players = header.find("players");
  if (format_ == 2 || players != header.end()) {
    const std::size_t least = format_ == 2 ? 1 : 0;
    if (players == header.end() || !players->is_array() || players->size() < least ||
        players->size() > kMaxReplayPlayers) {
      *error = "the replay's header gives " +
               (players == header.end() || !players->is_array()
                    ? std::string("no list of players")
                    : std::to_string(players->size()) + " players") +
               ": it must list " + std::to_string(least) + " to " +
               std::to_string(kMaxReplayPlayers);
      return false;
    }
  }
  const auto from = header.find("from");
  if (from != header.end() && !from->is_null()) {
    const bool names_replay =
        from->is_object() && from->contains("replay") && (*from)["replay"].is_string();
    if (!names_replay || !wholeField(*from, "tick", 0, tick_limit, &number)) {
      *error = "the replay's header gives from " + shown(*from) +
               ": it must name a replay and a whole tick from 0 to " + std::to_string(tick_limit);
      return false;
    }
    first_tick_ = static_cast<int>(number);
  }
  return true;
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
  format_ = 1;
  if (!checkHeader(error)) {
    format_ = 0;
    return false;
  }
  for (nlohmann::json& record : records) {
    const std::string type = record.value("type", "");
    if (type == "tick") {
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
  format_ = 2;
  if (!checkHeader(error)) {
    format_ = 0;
    return false;
  }
  format_ = 0;
  std::uint64_t index_offset = 0;
  if (size < header_bytes + kIndexTrailerBytes ||
      !readIndexTrailer(data + size - kIndexTrailerBytes, &index_offset) ||
      index_offset < header_bytes || index_offset > size - kIndexTrailerBytes) {
    *error = "the replay is cut short: its end holds no index (the game's writing did not finish)";
    return false;
  }
  text.clear();
  text.shrink_to_fit();
  std::size_t index_bytes = 0;
  const std::size_t index_at = static_cast<std::size_t>(index_offset);
  // The index ends where the bots' member begins, when there is one, and
  // otherwise at the trailer.
  std::size_t index_end = size - kIndexTrailerBytes;
  std::size_t bots_at = 0;
  std::size_t bots_end = 0;
  std::uint64_t bots_offset = 0;
  if (index_end >= index_at + kIndexTrailerBytes &&
      readBotsTrailer(data + index_end - kIndexTrailerBytes, &bots_offset)) {
    bots_end = index_end - kIndexTrailerBytes;
    if (bots_offset < index_at || bots_offset > bots_end) {
      *error = "the replay's trailer of the bots' member points outside it";
      return false;
    }
    bots_at = static_cast<std::size_t>(bots_offset);
    index_end = bots_at;
  }
  if (!gunzipMember(data + index_at, index_end - index_at, kMaxMemberBytes, &text, &index_bytes,
                    &why) ||
      index_at + index_bytes != index_end) {
    *error = memberError("the replay's index", why);
    return false;
  }
  records.clear();
  if (!parseLines(text, "index: ", kMaxMemberBytes, &records, error)) return false;
  text.clear();
  text.shrink_to_fit();
  const nlohmann::json* index = nullptr;
  for (const nlohmann::json& record : records) {
    if (record.value("type", "") == "footer") footer_ = record;
    if (record.value("type", "") == "index") index = &record;
  }
  if (index == nullptr || !index->contains("segments") || !(*index)["segments"].is_array()) {
    *error = "the replay's index holds no list of segments";
    return false;
  }
  if (!readIndex(*index, header_bytes, index_offset, error)) return false;
  records.clear();
  if (bots_end > 0 && !readBots(bots_at, bots_end, error)) return false;
  format_ = 2;
  return true;
}

bool ReplayReader::readIndex(const nlohmann::json& index, std::uint64_t header_end,
                             std::uint64_t index_at, std::string* error) {
  const nlohmann::json& list = index["segments"];
  const std::size_t most_segments = bytes_.size() / kMinMemberBytes;
  if (list.size() > most_segments) {
    *error = "the replay's index lists " + std::to_string(list.size()) +
             " segments, more than its " + std::to_string(bytes_.size()) + " bytes hold (one per " +
             std::to_string(kMinMemberBytes) + " bytes at most)";
    return false;
  }
  long long keyframe_every = 0;
  long long tick_limit = 0;
  wholeField(header_, "keyframe_every", 1, kMaxKeyframeEvery, &keyframe_every);
  wholeField(header_["rules"], "tick_limit", 1, kMaxReplayTickLimit, &tick_limit);
  std::vector<Segment> segments;
  segments.reserve(list.size());
  std::uint64_t expected = header_end;
  long long next_tick = first_tick_;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const nlohmann::json& entry = list[i];
    const std::string name = "the replay's index gives segment " + std::to_string(i);
    long long offset = 0;
    long long bytes = 0;
    long long tick = 0;
    long long ticks = 0;
    const long long file_bytes = static_cast<long long>(bytes_.size());
    if (!wholeField(entry, "offset", 0, file_bytes, &offset) ||
        !wholeField(entry, "bytes", 0, file_bytes, &bytes) ||
        !wholeField(entry, "tick", 0, LLONG_MAX, &tick) ||
        !wholeField(entry, "ticks", 0, LLONG_MAX, &ticks)) {
      *error = name + " " + shown(entry) +
               ": it needs whole numbers \"offset\" and \"bytes\" within the file, \"tick\" "
               "and \"ticks\" from 0";
      return false;
    }
    // The segments follow each other from the end of the header member to
    // the start of the index member, each a gzip member.
    if (static_cast<std::uint64_t>(offset) != expected) {
      *error = name + " offset " + std::to_string(offset) + ", not " + std::to_string(expected) +
               (i == 0 ? ", where the header member ends"
                       : ", where segment " + std::to_string(i - 1) + " ends");
      return false;
    }
    if (bytes < static_cast<long long>(kMinMemberBytes) ||
        static_cast<std::uint64_t>(bytes) > index_at - expected) {
      *error = name + " " + std::to_string(bytes) + " bytes at byte " + std::to_string(offset) +
               ": a gzip member of at least " + std::to_string(kMinMemberBytes) +
               " bytes before the index member at byte " + std::to_string(index_at) + " is needed";
      return false;
    }
    if (ticks < 1 || ticks > keyframe_every) {
      *error = name + " " + std::to_string(ticks) + " ticks: a segment holds 1 to " +
               std::to_string(keyframe_every) + " (the header's keyframe_every)";
      return false;
    }
    if (tick != next_tick) {
      *error = name + " first tick " + std::to_string(tick) + ", not " + std::to_string(next_tick) +
               (i == 0 ? ", the replay's first tick"
                       : ", the tick after segment " + std::to_string(i - 1));
      return false;
    }
    expected = static_cast<std::uint64_t>(offset + bytes);
    next_tick = tick + ticks;
    segments.push_back({static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(bytes),
                        static_cast<int>(tick), static_cast<int>(ticks)});
  }
  if (expected != index_at) {
    *error = "the replay's index does not match its segments: they end at byte " +
             std::to_string(expected) + ", the index member begins at byte " +
             std::to_string(index_at);
    return false;
  }
  const long long total = next_tick - first_tick_;
  if (total > tick_limit + 1) {
    *error = "the replay's index claims " + std::to_string(total) +
             " ticks, more than its rules' " + std::to_string(tick_limit) + " and the first";
    return false;
  }
  // One track per player and one entry of it per tick: the index pays for
  // the ticks it claims in bytes of its own, under its ceiling.
  const auto tracks = index.find("tracks");
  const std::size_t players = header_["players"].size();
  if (tracks == index.end() || !tracks->is_array() || tracks->size() != players) {
    *error = "the replay's index holds " +
             (tracks == index.end() || !tracks->is_array()
                  ? std::string("no tracks")
                  : std::to_string(tracks->size()) + " tracks") +
             ", not one for each of its " + std::to_string(players) + " players";
    return false;
  }
  for (std::size_t p = 0; p < players; ++p) {
    const nlohmann::json& track = (*tracks)[p];
    if (!track.is_array() || track.size() != static_cast<std::size_t>(total)) {
      *error = "the replay's index holds a track of " +
               (track.is_array() ? std::to_string(track.size()) : std::string("no")) +
               " entries for player " + std::to_string(p) + ", not one for each of its " +
               std::to_string(total) + " ticks";
      return false;
    }
  }
  ticks_.reserve(static_cast<std::size_t>(total));
  for (long long t = first_tick_; t < next_tick; ++t) ticks_.push_back(static_cast<int>(t));
  segments_ = std::move(segments);
  return true;
}

bool ReplayReader::readBots(std::size_t at, std::size_t end, std::string* error) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes_.data());
  std::string text;
  std::string why;
  std::size_t used = 0;
  const std::string left_out = "the bots' lines are left out: ";
  if (!gunzipMember(data + at, end - at, kMaxMemberBytes, &text, &used, &why)) {
    if (why.rfind("inflates", 0) == 0) {
      bots_left_out_ = left_out + "their member " + why;
      return true;
    }
    *error = memberError("the replay's member of the bots", why);
    return false;
  }
  if (at + used != end) {
    *error = memberError("the replay's member of the bots", "");
    return false;
  }
  if (!parseLines(text, "bots: ", kMaxMemberBytes, &bots_, error)) return false;
  if (bots_.empty() || bots_[0].value("type", "") != "bots") {
    *error = "the replay's member of the bots does not begin with a bots record";
    return false;
  }
  // Its counts fit the replay's players and ticks, or it is left out.
  const std::size_t players = header_["players"].size();
  const std::size_t ticks = ticks_.size();
  const long long last_tick = ticks_.empty() ? 0 : ticks_.back();
  std::string broken;
  const auto bots_players = bots_[0].find("players");
  if (bots_players == bots_[0].end() || !bots_players->is_array() ||
      bots_players->size() > players) {
    broken = "its list of players is not one of at most the header's " + std::to_string(players);
  } else if (bots_.size() - 1 > ticks * players) {
    broken = std::to_string(bots_.size() - 1) +
             " records of output, more than one per player and "
             "tick";
  }
  for (std::size_t p = 0; broken.empty() && p < bots_players->size(); ++p) {
    const nlohmann::json& entry = (*bots_players)[p];
    const auto replies = entry.is_object() ? entry.find("reply_ms") : entry.end();
    if (entry.is_object() && replies != entry.end() &&
        (!replies->is_array() || replies->size() > ticks)) {
      broken = "the reply times of its player " + std::to_string(p) +
               " are not a list of at most one per tick (" + std::to_string(ticks) + ")";
    }
  }
  long long number = 0;
  for (std::size_t i = 1; broken.empty() && i < bots_.size(); ++i) {
    if (!wholeField(bots_[i], "tick", 0, last_tick, &number) ||
        !wholeField(bots_[i], "player", 0, static_cast<long long>(players) - 1, &number)) {
      broken = "its record " + std::to_string(i) + " is not of a tick and player of the replay";
    }
  }
  if (!broken.empty()) {
    bots_.clear();
    bots_left_out_ = left_out + broken;
  }
  return true;
}

namespace {

// The clouds of a tick by id, made whole from a keyframe and the changes
// after it.
class CloudState {
 public:
  void reset(const nlohmann::json& clouds) {
    clouds_.clear();
    for (const nlohmann::json& cloud : clouds) clouds_[intField(cloud, "id", -1)] = cloud;
  }

  bool apply(const nlohmann::json& delta) {
    for (const nlohmann::json& id : delta.value("gone", nlohmann::json::array())) {
      clouds_.erase(intOr(id, -1));
    }
    for (const nlohmann::json& cloud : delta.value("changed", nlohmann::json::array())) {
      clouds_[intField(cloud, "id", -1)] = cloud;
    }
    const nlohmann::json moved = delta.value("moved", nlohmann::json::array());
    if (moved.size() % 3 != 0) return false;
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

  nlohmann::json clouds() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [id, cloud] : clouds_) list.push_back(cloud);
    return list;
  }

 private:
  std::map<int, nlohmann::json> clouds_;
};

}  // namespace

bool ReplayReader::decodeSegment(std::size_t index,
                                 const std::function<bool(nlohmann::json&)>& emit,
                                 std::string* error) {
  const Segment& segment = segments_[index];
  const std::string where =
      "segment " + std::to_string(index) + " (at byte " + std::to_string(segment.offset) + ")";
  std::string text;
  std::string why;
  std::size_t used = 0;
  ++segments_decoded_;
  if (!gunzipMember(reinterpret_cast<const unsigned char*>(bytes_.data()) + segment.offset,
                    static_cast<std::size_t>(segment.bytes), kMaxMemberBytes, &text, &used, &why) ||
      used != segment.bytes) {
    *error = memberError(where, why);
    return false;
  }
  std::vector<nlohmann::json> lines;
  if (!parseLines(text, where + ": ", kMaxMemberBytes, &lines, error)) return false;
  text.clear();
  text.shrink_to_fit();
  try {
    return makeWhole(segment, where, &lines, emit, error);
  } catch (const nlohmann::json::exception& e) {
    *error = where + " holds a record not of the format's shape: " + e.what();
    return false;
  }
}

bool ReplayReader::makeWhole(const Segment& segment, const std::string& where,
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
      *error = where + " holds tick " + shown(line.value("tick", nlohmann::json())) +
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
      state.reset(*clouds);
      if (!emit(line)) return true;
      line = nullptr;
      continue;
    }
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

bool ReplayReader::readTick(int tick, nlohmann::json* record, std::string* error) {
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
                       [](int wanted, const Segment& s) { return wanted < s.first_tick; });
  const std::size_t index = static_cast<std::size_t>(segment - segments_.begin()) - 1;
  bool found = false;
  const bool decoded = decodeSegment(
      index,
      [&](nlohmann::json& made) {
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
      nlohmann::json copy = record;
      if (!visit(copy)) return false;
    }
    return true;
  }
  // Each record is made, visited and let go in turn: a segment's ticks are
  // never held whole at once.
  bool stopped = false;
  for (std::size_t i = 0; i < segments_.size() && segments_[i].first_tick <= last; ++i) {
    const bool decoded = decodeSegment(
        i,
        [&](nlohmann::json& record) {
          if (intField(record, "tick", -1) > last) return false;
          stopped = !visit(record);
          return !stopped;
        },
        error);
    if (!decoded || stopped) return false;
  }
  return true;
}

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
