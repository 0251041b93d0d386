/*
 * Reads a replay in either of two formats and hands out its ticks as whole JSON records. openBytes
 * picks the path by the first byte: format 1 is lines of JSON, parsed at once and kept, while
 * format 2 is a run of gzip members whose index is checked on opening and whose segments are
 * inflated when ticks are asked for. A segment begins with a keyframe, and CloudState applies the
 * later changes to it, so that both formats yield the same shape of tick record. An open must
 * succeed before the reading methods are used.
 */
#include "arena/replay_reader.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <utility>

#include "arena/gzip_member.h"

namespace arena {

namespace {

// Prints the value as JSON, so a header without the field is reported as format null.
std::string knownFormats(const nlohmann::json& format) {
  return "replay format " + format.dump() +
         " is not known to this reader (it reads formats 1 and 2)";
}

// The lines of `text`, each parsed; false with `error` naming the first that
// is not JSON.
bool parseLines(const std::string& text, const std::string& where,
                std::vector<nlohmann::json>* records, std::string* error) {
  std::size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ++number;
    if (end > start) {
      // The last argument turns exceptions off, so bad JSON comes back as a discarded value and
      // can be reported with its line number.
      nlohmann::json record =
          nlohmann::json::parse(text.begin() + static_cast<std::ptrdiff_t>(start),
                                text.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
      if (record.is_discarded() || !record.is_object()) {
        *error = where + "line " + std::to_string(number) + " is not a JSON record";
        return false;
      }
      records->push_back(std::move(record));
    }
    // When the last line has no newline, `end` is the text's size and this steps past it, which
    // ends the loop.
    start = end + 1;
  }
  return true;
}

}  // namespace

bool ReplayReader::open(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "cannot read " + path;
    return false;
  }
  return openBytes(std::move(bytes), error);
}

// Cuts out the bots' member and its trailer, which lie between the index and the index trailer.
// The offsets in the index stay right because what they point to comes before the cut. If trailers
// were 20 bytes, a file of 1000 bytes with the bots at 900 would keep bytes 0 to 899 and the last
// 20. Bytes without both trailers come back unchanged.
std::string replayWithoutBots(const std::string& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::uint64_t index_offset = 0;
  std::uint64_t bots_offset = 0;
  // The size test must come first: it keeps the unsigned subtractions after it from wrapping.
  if (bytes.size() < 2 * kIndexTrailerBytes ||
      !readIndexTrailer(data + bytes.size() - kIndexTrailerBytes, &index_offset) ||
      !readBotsTrailer(data + bytes.size() - 2 * kIndexTrailerBytes, &bots_offset) ||
      bots_offset > bytes.size() - 2 * kIndexTrailerBytes) {
    return bytes;
  }
  return bytes.substr(0, static_cast<std::size_t>(bots_offset)) +
         bytes.substr(bytes.size() - kIndexTrailerBytes);
}

// Forgets the replay opened before, so one reader can be used again. A failed open may leave
// fields partly filled; they count only after a true result.
bool ReplayReader::openBytes(std::string bytes, std::string* error) {
  bytes_ = std::move(bytes);
  format_ = 0;
  header_ = nullptr;
  footer_ = nullptr;
  ticks_.clear();
  line_ticks_.clear();
  segments_.clear();
  bots_.clear();
  segments_decoded_ = 0;
  if (bytes_.empty()) {
    *error = "the replay is empty";
    return false;
  }
  // json's value() throws when a field has another type than its default, so one handler here
  // serves both formats' opening.
  try {
    // 0x1f is the first byte of a gzip member.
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
  if (!parseLines(bytes_, "", &records, error)) return false;
  if (records.empty() || records[0].value("type", "") != "header") {
    *error = "the first line is not a replay header";
    return false;
  }
  // Copied, not moved: the loop below still asks this record for its type, and value() throws on
  // the null a move would leave.
  header_ = records[0];
  if (header_.value("format", 0) != 1) {
    *error = knownFormats(header_["format"]);
    return false;
  }
  format_ = 1;
  for (nlohmann::json& record : records) {
    const std::string type = record.value("type", "");
    if (type == "tick") {
      // The tick number is read before the record is moved away. Both lists grow together, so a
      // place in ticks_ is also the place in line_ticks_, which readTick relies on.
      ticks_.push_back(record.value("tick", -1));
      line_ticks_.push_back(std::move(record));
    } else if (type == "footer") {
      footer_ = std::move(record);
    }
  }
  // Format 1 is served from the parsed records from here on; format 2 keeps its bytes, because
  // decodeSegment inflates from them.
  bytes_.clear();
  return true;
}

// The order in the file is header, segments, index, then optionally the bots' member with its own
// trailer, and last the index trailer. The ends are found from the back, and members must meet
// exactly, with no bytes between them.
bool ReplayReader::openMembers(std::string* error) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes_.data());
  const std::size_t size = bytes_.size();
  // The header first, so that a file of another format says so even when
  // it is cut short.
  std::string text;
  std::string why;
  std::size_t header_bytes = 0;
  if (!gunzipMember(data, size, &text, &header_bytes, &why)) {
    *error = "the replay's header is " + why;
    return false;
  }
  std::vector<nlohmann::json> records;
  if (!parseLines(text, "header: ", &records, error)) return false;
  if (records.size() != 1 || records[0].value("type", "") != "header") {
    *error = "the first member is not a replay header";
    return false;
  }
  header_ = records[0];
  if (header_.value("format", 0) != 2) {
    *error = knownFormats(header_["format"]);
    return false;
  }
  std::uint64_t index_offset = 0;
  if (size < header_bytes + kIndexTrailerBytes ||
      !readIndexTrailer(data + size - kIndexTrailerBytes, &index_offset) ||
      index_offset < header_bytes || index_offset > size - kIndexTrailerBytes) {
    *error = "the replay is cut short: its end holds no index (the game's writing did not finish)";
    return false;
  }
  text.clear();
  std::size_t index_bytes = 0;
  const std::size_t index_at = static_cast<std::size_t>(index_offset);
  // The index ends where the bots' member begins, when there is one, and
  // otherwise at the trailer.
  std::size_t index_end = size - kIndexTrailerBytes;
  std::uint64_t bots_offset = 0;
  // The first test makes sure a trailer fits between the index's start and its end, so that bytes
  // before the index are not taken for one.
  if (index_end >= index_at + kIndexTrailerBytes &&
      readBotsTrailer(data + index_end - kIndexTrailerBytes, &bots_offset)) {
    const std::size_t bots_end = index_end - kIndexTrailerBytes;
    if (bots_offset < index_at || bots_offset > bots_end) {
      *error = "the replay's trailer of the bots' member points outside it";
      return false;
    }
    const std::size_t bots_at = static_cast<std::size_t>(bots_offset);
    std::string bots_text;
    std::size_t bots_bytes = 0;
    // Inflating is not enough: the member must also end exactly where its trailer begins. An empty
    // `why` is taken to mean that it inflated but left bytes over.
    if (!gunzipMember(data + bots_at, bots_end - bots_at, &bots_text, &bots_bytes, &why) ||
        bots_at + bots_bytes != bots_end) {
      *error = "the replay's member of the bots is " +
               (why.empty() ? std::string("followed by stray bytes") : why);
      return false;
    }
    if (!parseLines(bots_text, "bots: ", &bots_, error)) return false;
    if (bots_.empty() || bots_[0].value("type", "") != "bots") {
      *error = "the replay's member of the bots does not begin with a bots record";
      return false;
    }
    // With bots present, the index must now end where their member starts.
    index_end = bots_at;
  }
  if (!gunzipMember(data + index_at, index_end - index_at, &text, &index_bytes, &why) ||
      index_at + index_bytes != index_end) {
    *error =
        "the replay's index is " + (why.empty() ? std::string("followed by stray bytes") : why);
    return false;
  }
  // The vector is used again, so the header record has to go first. `index` will point into it, so
  // it must not change until the segments have been read.
  records.clear();
  if (!parseLines(text, "index: ", &records, error)) return false;
  const nlohmann::json* index = nullptr;
  for (const nlohmann::json& record : records) {
    if (record.value("type", "") == "footer") footer_ = record;
    if (record.value("type", "") == "index") index = &record;
  }
  if (index == nullptr || !index->contains("segments") || !(*index)["segments"].is_array()) {
    *error = "the replay's index holds no list of segments";
    return false;
  }
  // Where the next segment has to start. With a header of 100 bytes, segments of 40 and 60 bytes
  // and the index at 200, it goes 100, 140, 200.
  std::uint64_t expected = header_bytes;
  for (const nlohmann::json& entry : (*index)["segments"]) {
    // Missing fields get defaults, and an entry without bytes or ticks is refused below. There the
    // length is compared with index_offset before being subtracted from it, as 200 - 300 would
    // wrap to a huge unsigned number.
    Segment segment{entry.value("offset", std::uint64_t{0}), entry.value("bytes", std::uint64_t{0}),
                    entry.value("tick", -1), entry.value("ticks", 0)};
    // Segments follow each other from the header to the index, and none is empty.
    if (segment.offset != expected || segment.bytes == 0 || segment.bytes > index_offset ||
        segment.offset > index_offset - segment.bytes || segment.ticks <= 0) {
      *error = "the replay's index does not match its segments";
      return false;
    }
    expected = segment.offset + segment.bytes;
    // A segment with first tick 10 and 3 ticks adds 10, 11 and 12, so the tick numbers are known
    // without inflating it.
    for (int i = 0; i < segment.ticks; ++i) ticks_.push_back(segment.first_tick + i);
    segments_.push_back(segment);
  }
  // The last segment must reach the index; with no segments, the index must follow the header
  // directly.
  if (expected != index_offset) {
    *error = "the replay's index does not match its segments";
    return false;
  }
  format_ = 2;
  return true;
}

namespace {

// The clouds of a tick by id, made whole from a keyframe and the changes
// after it.
class CloudState {
 public:
  void reset(const nlohmann::json& clouds) {
    clouds_.clear();
    for (const nlohmann::json& cloud : clouds) clouds_[cloud.value("id", -1)] = cloud;
  }

  // The order matters: clouds that are gone are erased, changed ones replaced or added whole, and
  // moves then applied to the result. After false the state may be half changed, and makeWhole
  // gives up on the segment.
  bool apply(const nlohmann::json& delta) {
    for (const nlohmann::json& id : delta.value("gone", nlohmann::json::array())) {
      clouds_.erase(id.get<int>());
    }
    for (const nlohmann::json& cloud : delta.value("changed", nlohmann::json::array())) {
      clouds_[cloud.value("id", -1)] = cloud;
    }
    const nlohmann::json moved = delta.value("moved", nlohmann::json::array());
    if (moved.size() % 3 != 0) return false;
    // A flat list of id, x step and y step, the steps in hundredths. For a cloud 7 at (318.1,
    // 37.4), the triple 7, 5, -12 gives 31815 and 3728, so (318.15, 37.28).
    for (std::size_t i = 0; i < moved.size(); i += 3) {
      const auto found = clouds_.find(moved[i].get<int>());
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

  nlohmann::json clouds() const {
    nlohmann::json list = nlohmann::json::array();
    // The map is ordered by id, so rebuilt ticks list their clouds by ascending id.
    for (const auto& [id, cloud] : clouds_) list.push_back(cloud);
    return list;
  }

 private:
  std::map<int, nlohmann::json> clouds_;
};

}  // namespace

// Appends the segment's ticks to `records`; on failure, those made before the bad one stay there.
bool ReplayReader::decodeSegment(std::size_t index, std::vector<nlohmann::json>* records,
                                 std::string* error) {
  const Segment& segment = segments_[index];
  const std::string where = "the segment at byte " + std::to_string(segment.offset);
  std::string text;
  std::string why;
  std::size_t used = 0;
  // Counts attempts, including those that fail.
  ++segments_decoded_;
  if (!gunzipMember(reinterpret_cast<const unsigned char*>(bytes_.data()) + segment.offset,
                    static_cast<std::size_t>(segment.bytes), &text, &used, &why) ||
      used != segment.bytes) {
    *error = where + " is " + (why.empty() ? std::string("followed by stray bytes") : why);
    return false;
  }
  std::vector<nlohmann::json> lines;
  if (!parseLines(text, where + ": ", &lines, error)) return false;
  // This runs after openBytes has returned, so wrongly typed fields need a handler of their own
  // here.
  try {
    return makeWhole(segment, where, &lines, records, error);
  } catch (const nlohmann::json::exception& e) {
    *error = where + " holds a record not of the format's shape: " + e.what();
    return false;
  }
}

bool ReplayReader::makeWhole(const Segment& segment, const std::string& where,
                             std::vector<nlohmann::json>* decoded,
                             std::vector<nlohmann::json>* records, std::string* error) {
  std::vector<nlohmann::json>& lines = *decoded;
  // openMembers refused segments without ticks, so once the sizes match, lines[0] exists.
  if (lines.size() != static_cast<std::size_t>(segment.ticks) ||
      lines[0].value("type", "") != "tick") {
    *error = where + " does not begin with a keyframe or holds other than its ticks";
    return false;
  }
  CloudState state;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    nlohmann::json& line = lines[i];
    if (line.value("tick", -1) != segment.first_tick + static_cast<int>(i)) {
      *error = where + " holds tick " + line.value("tick", nlohmann::json()).dump() +
               " out of its place";
      return false;
    }
    if (i == 0) {
      // The state takes its copy of the clouds before the keyframe record is moved out.
      state.reset(line["clouds"]);
      records->push_back(std::move(line));
      continue;
    }
    if (line.value("type", "") != "delta" || !state.apply(line)) {
      *error = where + ": tick " + std::to_string(segment.first_tick + static_cast<int>(i)) +
               " is not a set of changes to the clouds before it";
      return false;
    }
    // A delta is given the fields of a full tick, so callers need not know which records were
    // keyframes.
    nlohmann::json record = {{"type", "tick"},
                             {"tick", line["tick"]},
                             {"clouds", state.clouds()},
                             {"commands", line["commands"]},
                             {"events", line["events"]}};
    records->push_back(std::move(record));
  }
  return true;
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
                       [](int wanted, const Segment& s) { return wanted < s.first_tick; });
  // Subtracting 1 needs a segment that starts at or before the tick. With segments starting at 0,
  // 50 and 100, tick 73 finds the third, steps back to the second and takes its record 23. The
  // whole segment is decoded on each call, so forEachTick suits a run of ticks better.
  const std::size_t index = static_cast<std::size_t>(segment - segments_.begin()) - 1;
  std::vector<nlohmann::json> records;
  if (!decodeSegment(index, &records, error)) return false;
  *record = std::move(records[static_cast<std::size_t>(tick - segments_[index].first_tick)]);
  return true;
}

// Stops when `visit` returns false and then returns false with `error` untouched, so a caller can
// tell that from a decoding failure only by what it set itself.
bool ReplayReader::forEachTick(int last,
                               const std::function<bool(nlohmann::json& record)>& visit,
                               std::string* error) {
  if (format_ == 1) {
    for (nlohmann::json& record : line_ticks_) {
      if (record.value("tick", -1) > last) break;
      // The visitor may change its record, so it gets a copy of the one kept for later reads;
      // format 2 decodes fresh records each time.
      nlohmann::json copy = record;
      if (!visit(copy)) return false;
    }
    return true;
  }
  for (std::size_t i = 0; i < segments_.size() && segments_[i].first_tick <= last; ++i) {
    std::vector<nlohmann::json> records;
    if (!decodeSegment(i, &records, error)) return false;
    for (nlohmann::json& record : records) {
      // `last` may fall inside a segment, whose remaining ticks are then not visited.
      if (record.value("tick", -1) > last) break;
      if (!visit(record)) return false;
    }
  }
  return true;
}

// Appends the header, the ticks and, if the replay has one, the footer; the bots' records are left
// out.
bool ReplayReader::readAll(std::vector<nlohmann::json>* records, std::string* error) {
  records->push_back(header_);
  if (format_ == 1) {
    records->insert(records->end(), line_ticks_.begin(), line_ticks_.end());
  } else {
    for (std::size_t i = 0; i < segments_.size(); ++i) {
      if (!decodeSegment(i, records, error)) return false;
    }
  }
  if (!footer_.is_null()) records->push_back(footer_);
  return true;
}

}  // namespace arena
