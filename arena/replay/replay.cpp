/*
 * Writes a game to a replay file as a series of gzip members, and makes the JSON records that go
 * into them. ReplayWriter is called in a fixed order: header, then tick for each tick, then
 * footer. Ticks are grouped into segments, one member each, that start with a full record and go
 * on with changes against the tick before, so a reader can start at any segment. Along the way the
 * writer collects segment offsets, world digests and player tracks, which footer writes as an
 * index, with a trailer at the very end of the file that says where the index lies.
 */
#include "arena/replay/replay.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include "arena/game/decimal.h"
#include "arena/replay/world_digest.h"

namespace arena {

namespace {

// These names are part of the file format. The return after the switch serves a value outside the
// enum.
const char* eventName(Event::Type type) {
  switch (type) {
    case Event::ABSORB:
      return "absorb";
    case Event::VANISH:
      return "vanish";
    case Event::BOUNCE:
      return "bounce";
    case Event::SPAWN:
      return "spawn";
  }
  return "event";
}

}  // namespace

nlohmann::json rulesJson(const Rules& rules) {
  return {{"width", rules.width},
          {"height", rules.height},
          {"tick_seconds", rules.tick_seconds},
          {"tick_limit", rules.tick_limit},
          {"rainclouds", rules.rainclouds},
          {"raincloud_min_vapour", rules.raincloud_min_vapour},
          {"raincloud_max_vapour", rules.raincloud_max_vapour},
          {"raincloud_max_speed", rules.raincloud_max_speed},
          {"respawn_every", rules.respawn_every},
          {"player_vapour", rules.player_vapour},
          {"radius_per_sqrt_vapour", rules.radius_per_sqrt_vapour},
          {"wind_cost", rules.wind_cost},
          {"absorb_rate", rules.absorb_rate},
          {"vanish_below", rules.vanish_below}};
}

// Fields are stored as they are checked, so after a false return `rules` may be partly
// overwritten.
bool rulesFromJson(const nlohmann::json& json, Rules* rules, std::string* error) {
  if (!json.is_object()) {
    *error = "the header holds no rules";
    return false;
  }
  const std::pair<const char*, double*> reals[] = {
      {"width", &rules->width},
      {"height", &rules->height},
      {"tick_seconds", &rules->tick_seconds},
      {"raincloud_min_vapour", &rules->raincloud_min_vapour},
      {"raincloud_max_vapour", &rules->raincloud_max_vapour},
      {"raincloud_max_speed", &rules->raincloud_max_speed},
      {"player_vapour", &rules->player_vapour},
      {"radius_per_sqrt_vapour", &rules->radius_per_sqrt_vapour},
      {"wind_cost", &rules->wind_cost},
      {"absorb_rate", &rules->absorb_rate},
      {"vanish_below", &rules->vanish_below}};
  // A whole number is accepted for a real field too: 100 and 100.0 both pass is_number.
  for (const auto& [key, value] : reals) {
    const auto found = json.find(key);
    if (found == json.end() || !found->is_number()) {
      *error = std::string("the header's rules lack a number \"") + key + "\"";
      return false;
    }
    *value = found->get<double>();
  }
  const std::pair<const char*, int*> whole[] = {{"tick_limit", &rules->tick_limit},
                                                {"rainclouds", &rules->rainclouds},
                                                {"respawn_every", &rules->respawn_every}};
  for (const auto& [key, value] : whole) {
    const auto found = json.find(key);
    // The upper bound keeps the value within a 32-bit int, so the get<int> below cannot overflow.
    // A value written as 100.0 is refused, as it is not an integer in JSON terms.
    if (found == json.end() || !found->is_number_integer() || found->get<long long>() < 0 ||
        found->get<long long>() > 1000000000) {
      *error = std::string("the header's rules lack a whole number \"") + key + "\"";
      return false;
    }
    *value = found->get<int>();
  }
  return true;
}

namespace {

// Copies without the closing zero and returns the new end, so that calls can be chained through
// `at`. The caller must have made sure of the room.
char* writeText(char* at, const char* text) { return std::copy(text, text + std::strlen(text), at); }

// Room for the text of one cloud.
constexpr std::size_t kCloudTextRoom = 128 + 5 * kHundredthsRoom;

// Hundredths are all a viewer needs, and they keep the file small. The
// clouds are written by hand, being most of the file: the bytes are those
// that nlohmann-json would write for the same objects, keys in its order.
// Each is made in a buffer that holds the longest, then appended.
void appendCloud(std::string* out, const WorldCloud& cloud, bool first) {
  // The 128 covers all but the five numbers: fixed text, comma, brace and two 32-bit ints of up to
  // 11 characters come to 93. A longer key or a new field must be counted against it, as writeText
  // checks no bounds.
  char text[kCloudTextRoom];
  char* at = text;
  if (!first) *at++ = ',';
  at = writeText(at, "{\"id\":");
  at = std::to_chars(at, at + 12, cloud.id).ptr;
  at = writeText(at, cloud.kind == Kind::THUNDERSTORM ? ",\"kind\":\"THUNDERSTORM\",\"owner\":"
                                                      : ",\"kind\":\"RAINCLOUD\",\"owner\":");
  at = std::to_chars(at, at + 12, cloud.owner).ptr;
  const std::pair<const char*, double> numbers[] = {{",\"vapour\":", cloud.vapour},
                                                    {",\"vx\":", cloud.vx},
                                                    {",\"vy\":", cloud.vy},
                                                    {",\"x\":", cloud.x},
                                                    {",\"y\":", cloud.y}};
  for (const auto& [key, value] : numbers) {
    at = writeText(at, key);
    at = writeHundredthsJson(at, value);
  }
  *at++ = '}';
  out->append(text, at);
}

void appendClouds(std::string* out, const Simulation& world) {
  out->push_back('[');
  bool first = true;
  for (const WorldCloud& cloud : world.clouds()) {
    appendCloud(out, cloud, first);
    first = false;
  }
  out->push_back(']');
}

// 24 characters hold any 64-bit value, whose longest text is 20 with the sign, so to_chars cannot
// run out of room.
void appendInt(std::string* out, long long value) {
  char text[24];
  out->append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The hundredths a position is written as, when the change of a position
// can stand for it: a finite value below 2^50 hundredths and not a negative
// zero, which whole hundredths could not tell from zero.
bool positionHundredths(double rounded, long long* hundredths) {
  // The product is rounded again because a decimal fraction times 100 need not come out whole in a
  // double: 0.29 * 100 is 28.999999999999996 and would be cut to 28.
  const double scaled = std::round(rounded * 100.0);
  // Written as a negated range so that NaN, for which both comparisons are false, is refused as
  // well. Positions below zero are refused too.
  if (!(scaled >= 0 && scaled < 0x1.0p50) || std::signbit(rounded)) return false;
  *hundredths = static_cast<long long>(scaled);
  return true;
}

// Compares bits, not values: == would take 0.0 and -0.0 for equal, and a NaN for different from
// itself.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Starts with a comma, so the caller must already have written a key of the same object. Both
// kinds of record use it at the same place in the key order.
void appendCommandsAndEvents(std::string* out, const std::vector<CommandRecord>& commands,
                             const std::vector<Event>& events) {
  nlohmann::json received = nlohmann::json::array();
  for (const CommandRecord& command : commands) {
    received.push_back(
        {{"player", command.player}, {"command", command.command}, {"result", command.result}});
  }
  out->append(",\"commands\":");
  out->append(received.dump());
  out->append(",\"events\":");
  out->append(eventsJson(events).dump());
}


}  // namespace

// What `other` means depends on the type: the source in an absorb, written as "from", and the
// cause in a vanish, written as "by". A spawn has just its type and cloud.
nlohmann::json eventsJson(const std::vector<Event>& events) {
  nlohmann::json list = nlohmann::json::array();
  for (const Event& event : events) {
    if (event.type == Event::BOUNCE) continue;  // visible in the positions already
    nlohmann::json record = {{"type", eventName(event.type)}, {"cloud", event.cloud}};
    if (event.type == Event::ABSORB) {
      record["from"] = event.other;
      record["amount"] = roundedToHundredths(event.amount);
    } else if (event.type == Event::VANISH) {
      record["by"] = event.other;
    }
    list.push_back(record);
  }
  return list;
}

// An existing file is emptied. keyframe_every is held between 1 and kMaxKeyframeEvery, so 0
// becomes 1, with which every tick is a full record and no deltas are made.
ReplayWriter::ReplayWriter(const std::string& path, int keyframe_every)
    : out_(path, std::ios::binary | std::ios::trunc),
      ok_(static_cast<bool>(out_)),
      keyframe_every_(std::clamp(keyframe_every, 1, kMaxKeyframeEvery)) {}

// May be called in the middle of a member: gzip_ appends to the string member_ through a pointer,
// so clearing it is fine but replacing it with another string is not. written_ is the file offset
// of the next byte, on which all offsets in the index rest.
void ReplayWriter::flushMember() {
  if (member_.empty()) return;
  out_.write(member_.data(), static_cast<std::streamsize>(member_.size()));
  ok_ = ok_ && static_cast<bool>(out_);
  written_ += member_.size();
  member_.clear();
}

// "from" is left out when null, so a reader tells its absence by the missing key.
nlohmann::json headerRecord(std::uint64_t seed, const std::string& clock, const Rules& rules,
                            const nlohmann::json& players, int keyframe_every,
                            const nlohmann::json& from) {
  nlohmann::json record = {{"type", "header"},
                           {"format", kReplayFormatVersion},
                           {"arena", kArenaVersion},
                           {"seed", seed},
                           {"clock", clock},
                           {"keyframe_every", keyframe_every},
                           {"rules", rulesJson(rules)},
                           {"players", players}};
  if (!from.is_null()) record["from"] = from;
  return record;
}

// "type" is set last and so replaces one that the caller's object may hold.
nlohmann::json footerRecord(const nlohmann::json& footer) {
  nlohmann::json record = footer;
  record["type"] = "footer";
  return record;
}

void ReplayWriter::header(std::uint64_t seed, const std::string& clock, const Rules& rules,
                          const nlohmann::json& players, const nlohmann::json& from) {
  players_.clear();
  // Keeps (number, cloud id) in the order given; the tracks in the index follow this order. A
  // missing value becomes -1.
  for (const nlohmann::json& player : players) {
    players_.emplace_back(player.value("number", -1), player.value("cloud", -1));
  }
  tracks_.assign(players_.size(), std::string());
  digests_.clear();
  gzip_.begin(&member_);
  gzip_.add(headerRecord(seed, clock, rules, players, keyframe_every_, from).dump() + "\n");
  // finish stands first so that it runs even when ok_ is already false; otherwise gzip_ would keep
  // its member open. ok_ never goes back to true here.
  ok_ = gzip_.finish() && ok_;
  flushMember();
  out_.flush();
}

// The keys are in alphabetical order, the order in which nlohmann-json writes an object. No line
// end is added; the caller does that.
void appendTickRecord(std::string* out, const Simulation& world,
                      const std::vector<CommandRecord>& commands,
                      const std::vector<Event>& events) {
  out->append("{\"clouds\":");
  appendClouds(out, world);
  appendCommandsAndEvents(out, commands, events);
  out->append(",\"tick\":");
  out->append(std::to_string(world.tickNumber()));
  out->append(",\"type\":\"tick\"}");
}

// The changes since the tick before, into record_: the clouds that appeared
// or changed more than their position in full, the moves of the others as
// changes of hundredths, and the ids of the clouds that are gone.
void ReplayWriter::appendDelta(const Simulation& world, const std::vector<CommandRecord>& commands,
                               const std::vector<Event>& events) {
  std::string moved;
  std::string gone;
  record_.append("{\"changed\":[");
  bool first_changed = true;
  std::size_t before = 0;
  // Walks two lists in step, both in ascending order of id. With ids 1, 3, 5 before and 1, 4, 5
  // now, 3 is gone, 4 is written in full, and 1 and 5 are compared. Unsorted clouds would be
  // reported as gone and new.
  for (const Shown& now : next_shown_) {
    while (before < shown_.size() && shown_[before].id < now.id) {
      if (!gone.empty()) gone.push_back(',');
      appendInt(&gone, shown_[before++].id);
    }
    const Shown* was = before < shown_.size() && shown_[before].id == now.id ? &shown_[before++]
                                                                             : nullptr;
    // numbers holds vapour, vx, vy, x, y in this order, so the first three decide whether a move
    // alone can describe the change.
    bool same_but_position = was != nullptr && was->kind == now.kind && was->owner == now.owner;
    for (int i = 0; i < 3 && same_but_position; ++i) {
      same_but_position = sameBits(was->numbers[i], now.numbers[i]);
    }
    if (same_but_position && sameBits(was->numbers[3], now.numbers[3]) &&
        sameBits(was->numbers[4], now.numbers[4])) {
      continue;  // unchanged
    }
    long long hundredths[4];
    // All four coordinates must fit whole hundredths; if one does not, the cloud falls through and
    // is written in full.
    if (same_but_position && positionHundredths(was->numbers[3], &hundredths[0]) &&
        positionHundredths(was->numbers[4], &hundredths[1]) &&
        positionHundredths(now.numbers[3], &hundredths[2]) &&
        positionHundredths(now.numbers[4], &hundredths[3])) {
      // Three numbers for each cloud in one flat list: id, change of x, change of y. Cloud 7 going
      // from (10.25, 4.00) to (10.50, 3.75) gives 7,25,-25.
      if (!moved.empty()) moved.push_back(',');
      appendInt(&moved, now.id);
      moved.push_back(',');
      appendInt(&moved, hundredths[2] - hundredths[0]);
      moved.push_back(',');
      appendInt(&moved, hundredths[3] - hundredths[1]);
      continue;
    }
    // next_shown_ was filled from world.clouds() in order, so a position in one is the position of
    // the same cloud in the other.
    const std::size_t index = static_cast<std::size_t>(&now - next_shown_.data());
    appendCloud(&record_, world.clouds()[index], first_changed);
    first_changed = false;
  }
  // Ids left over are higher than every id that still lives, so the loop above never reached them.
  for (; before < shown_.size(); ++before) {
    if (!gone.empty()) gone.push_back(',');
    appendInt(&gone, shown_[before].id);
  }
  record_.push_back(']');
  appendCommandsAndEvents(&record_, commands, events);
  record_.append(",\"gone\":[");
  record_.append(gone);
  record_.append("],\"moved\":[");
  record_.append(moved);
  record_.append("],\"tick\":");
  appendInt(&record_, world.tickNumber());
  record_.append(",\"type\":\"delta\"}");
}

// Adds one entry per player on every tick, "null" when the player's cloud is not in the world, so
// that the nth entry of each track belongs to the same tick as the nth digest.
void ReplayWriter::appendTracks(const Simulation& world) {
  const std::vector<WorldCloud>& clouds = world.clouds();
  for (std::size_t p = 0; p < players_.size(); ++p) {
    std::string& track = tracks_[p];
    if (!track.empty()) track.push_back(',');
    const int id = players_[p].second;
    // The binary search relies on world.clouds() being in ascending order of id, as appendDelta
    // does.
    const auto found = std::lower_bound(
        clouds.begin(), clouds.end(), id,
        [](const WorldCloud& cloud, int wanted) { return cloud.id < wanted; });
    if (found == clouds.end() || found->id != id) {
      track.append("null");
      continue;
    }
    char text[8 + 4 * kHundredthsRoom];
    char* at = text;
    *at++ = '[';
    at = writeHundredthsJson(at, found->x);
    *at++ = ',';
    at = writeHundredthsJson(at, found->y);
    *at++ = ',';
    at = writeHundredthsJson(at, found->vapour);
    *at++ = ',';
    at = std::to_chars(at, at + 12, found->owner).ptr;
    *at++ = ']';
    track.append(text, at);
  }
}

void ReplayWriter::tick(const Simulation& world, const std::vector<CommandRecord>& commands,
                        const std::vector<Event>& events) {
  // The full segment is ended only when another tick comes. With keyframe_every_ 3, ticks 0 to 2
  // make one segment, a full record and two deltas, and tick 3 starts the next.
  if (segment_ticks_ == keyframe_every_) endSegment();
  next_shown_.clear();
  for (const WorldCloud& cloud : world.clouds()) {
    // Deltas are taken between rounded values, the ones a reader has, so adding up the moves gives
    // the written position without drift.
    next_shown_.push_back({cloud.id,
                           cloud.kind,
                           cloud.owner,
                           {roundedToHundredths(cloud.vapour), roundedToHundredths(cloud.vx),
                            roundedToHundredths(cloud.vy), roundedToHundredths(cloud.x),
                            roundedToHundredths(cloud.y)}});
  }
  record_.clear();
  if (segment_ticks_ == 0) {
    // Taken before the member makes any bytes, so it points to the start of the gzip header, where
    // a reader has to begin.
    segment_offset_ = written_ + member_.size();
    segment_first_tick_ = world.tickNumber();
    gzip_.begin(&member_);
    appendTickRecord(&record_, world, commands, events);
  } else {
    appendDelta(world, commands, events);
  }
  record_.push_back('\n');
  gzip_.add(record_);
  ++segment_ticks_;
  // Must follow appendDelta, which needs the old shown_. The swap also keeps both buffers for
  // reuse.
  shown_.swap(next_shown_);
  appendTracks(world);
  if (!digests_.empty()) digests_.push_back(',');
  // The digest is taken from the world's own clouds, not from the rounded copies in shown_.
  digests_ += "\"" + digestText(worldDigest(world.clouds())) + "\"";
  // A long segment goes to the file as it is made, not held whole.
  if (member_.size() >= (std::size_t{1} << 20)) flushMember();
}

// With no tick in the segment there is no open member, so the call does nothing; footer can thus
// call it whatever came before.
void ReplayWriter::endSegment() {
  if (segment_ticks_ == 0) return;
  ok_ = gzip_.finish() && ok_;
  flushMember();
  // The length comes from written_, which also counts the parts of a long segment that tick has
  // already sent out, so it is right only after flushMember.
  segments_.push_back({{"offset", segment_offset_},
                       {"bytes", written_ - segment_offset_},
                       {"tick", segment_first_tick_},
                       {"ticks", segment_ticks_}});
  segment_ticks_ = 0;
  out_.flush();
}

// An empty string means that the folder could not be found out; botRecords then leaves "folder"
// out.
std::string workingFolder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? std::string() : folder.u8string();
}

// Gives lines of JSON: first the summary, then one output record for each tick and player with
// something printed or cut. The map's key puts them in order of tick, then player, whatever the
// order of `players`.
std::string botRecords(int first_tick, double turn_timeout_ms, std::size_t output_tick_bytes,
                       std::uint64_t output_game_bytes, const std::vector<BotRecord>& players,
                       const std::string& folder) {
  nlohmann::json summary = {{"type", "bots"},
                            {"first_tick", first_tick},
                            {"turn_timeout_ms", turn_timeout_ms},
                            {"output_tick_bytes", output_tick_bytes},
                            {"output_game_bytes", output_game_bytes},
                            {"players", nlohmann::json::array()}};
  if (!folder.empty()) summary["folder"] = folder;
  // (tick, player) -> its record.
  std::map<std::pair<int, int>, nlohmann::json> output;
  for (const BotRecord& player : players) {
    nlohmann::json replies = nlohmann::json::array();
    for (const double ms : player.reply_ms) {
      // A negative time stands for no time and becomes null, so the list keeps one entry per
      // reply; others are rounded to hundredths, 12.3456 to 12.35.
      if (ms < 0) {
        replies.push_back(nullptr);
      } else {
        replies.push_back(std::round(ms * 100) / 100);
      }
    }
    nlohmann::json entry = {
        {"player", player.player}, {"output", player.output.has_value()}, {"reply_ms", replies}};
    if (player.output) {
      entry["kept_bytes"] = player.output->kept_bytes;
      entry["cut_bytes"] = player.output->cut_bytes;
      // Makes the record at first use, so printed lines and a cut on the same tick meet in one
      // record, and a tick with just a cut still gets one with no lines.
      const auto record = [&](int tick) -> nlohmann::json& {
        nlohmann::json& r = output[{tick, player.player}];
        if (r.is_null()) {
          r = {{"type", "output"},
               {"tick", tick},
               {"player", player.player},
               {"lines", nlohmann::json::array()},
               {"cut", 0}};
        }
        return r;
      };
      for (const PrintedLine& line : player.output->lines)
        record(line.tick)["lines"].push_back(line.text);
      for (const auto& [tick, bytes] : player.output->cut) record(tick)["cut"] = bytes;
    }
    summary["players"].push_back(entry);
  }
  // A folder's name need not be UTF-8; a byte that is not is written as U+FFFD.
  std::string text = summary.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  for (const auto& [key, record] : output) {
    text += record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  }
  return text;
}

// Makes one record for each run of lines with the same tick, starting at index `from`. Lines of
// ticks 3, 3, 4, 4, 5 with `from` 2 give two records, for ticks 4 and 5. A `from` at or past the
// end gives none. Unlike those of botRecords, the texts have no line end.
std::vector<std::string> liveOutputRecords(int player, const std::vector<PrintedLine>& lines,
                                           std::size_t from) {
  std::vector<std::string> records;
  // The loop has no step of its own: the inner loop moves `i`, and by at least one, as the line at
  // `i` always has its own tick.
  for (std::size_t i = from; i < lines.size();) {
    const int tick = lines[i].tick;
    nlohmann::json texts = nlohmann::json::array();
    for (; i < lines.size() && lines[i].tick == tick; ++i) texts.push_back(lines[i].text);
    const nlohmann::json record = {
        {"type", "output"}, {"tick", tick}, {"player", player}, {"lines", texts}, {"cut", 0}};
    records.push_back(record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  return records;
}

bool ReplayWriter::footer(const nlohmann::json& footer, const std::string& bots) {
  endSegment();
  const nlohmann::json record = footerRecord(footer);
  // endSegment has emptied member_, so written_ is exactly where the member with the footer and
  // the index will start.
  const std::uint64_t index_offset = written_;
  // The keys in nlohmann-json's order, as the other records have them.
  std::string index =
      "{\"digests\":[" + digests_ + "],\"segments\":" + segments_.dump() + ",\"tracks\":[";
  for (std::size_t p = 0; p < tracks_.size(); ++p) {
    if (p > 0) index.push_back(',');
    index += "[" + tracks_[p] + "]";
  }
  index += "],\"type\":\"index\"}\n";
  gzip_.begin(&member_);
  gzip_.add(record.dump() + "\n");
  gzip_.add(index);
  ok_ = gzip_.finish() && ok_;
  if (!bots.empty()) {
    // The index member is finished but still in member_, so its length is added to written_ to get
    // the start of the bots' member.
    const std::uint64_t bots_offset = written_ + member_.size();
    gzip_.begin(&member_);
    gzip_.add(bots);
    ok_ = gzip_.finish() && ok_;
    member_ += botsTrailer(bots_offset);
  }
  // Must be the last thing in the file, as a reader looks for this trailer in the last
  // kIndexTrailerBytes. Without `bots` it comes straight after the index member.
  member_ += indexTrailer(index_offset);
  flushMember();
  out_.flush();
  // Checked after the flush, so that a failure to write the buffered end of the file is part of
  // the result.
  ok_ = ok_ && static_cast<bool>(out_);
  return ok_;
}

}  // namespace arena
