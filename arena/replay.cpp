/*
 * Writes a game as JSON lines, flushing after each record so that finished ticks are in the file
 * while the game still runs. Header and footer are built as JSON objects and dumped, while a tick
 * record is assembled as text around hand-written clouds. The record builders stand apart from
 * ReplayWriter, so the same records can be made without a file. A replay is in order when the
 * caller writes the header, then the ticks, then the footer; the writer does not enforce this.
 */
#include "arena/replay.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "arena/decimal.h"

namespace arena {

namespace {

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
  // Reached only by a value outside the enumeration.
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

namespace {

char* writeText(char* at, const char* text) { return std::copy(text, text + std::strlen(text), at); }

// Hundredths are all a viewer needs, and they keep the file small. The
// clouds are written by hand, being most of the file: the bytes are those
// that nlohmann-json would write for the same objects, keys in its order.
// Each is made in a buffer that holds the longest, then appended.
void appendClouds(std::string* out, const World& world) {
  out->push_back('[');
  // The fixed text with the longer kind, the comma and the two 12-character integer slots come to
  // 95 bytes, so 128 leaves some spare; the five decimals have their own room. A new key or a
  // longer kind must be counted here, as writeText checks no bound.
  char text[128 + 5 * kHundredthsRoom];
  bool first = true;
  for (const WorldCloud& cloud : world.clouds()) {
    char* at = text;
    if (!first) *at++ = ',';
    first = false;
    // nlohmann-json sorts keys by default, hence id, kind, owner, vapour, vx, vy, x, y; a new key
    // has to go in its alphabetical place.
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
  out->push_back(']');
}

}  // namespace

nlohmann::json eventsJson(const std::vector<Event>& events) {
  nlohmann::json list = nlohmann::json::array();
  for (const Event& event : events) {
    if (event.type == Event::BOUNCE) continue;  // visible in the positions already
    nlohmann::json record = {{"type", eventName(event.type)}, {"cloud", event.cloud}};
    // `other` is written under a name that depends on the event: "from" for an absorb, "by" for a
    // vanish. A spawn carries only its type and cloud.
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

// Opening this way empties an existing file, and binary mode keeps "\n" a single byte on Windows
// too.
ReplayWriter::ReplayWriter(const std::string& path) : out_(path, std::ios::binary) {}

void ReplayWriter::line(const nlohmann::json& record) {
  out_ << record.dump() << '\n' << std::flush;
}

nlohmann::json headerRecord(std::uint64_t seed, const std::string& clock, const Rules& rules,
                            const nlohmann::json& players) {
  return {{"type", "header"},
          {"format", kReplayFormatVersion},
          {"arena", kArenaVersion},
          {"seed", seed},
          {"clock", clock},
          {"rules", rulesJson(rules)},
          {"players", players}};
}

nlohmann::json footerRecord(const nlohmann::json& footer) {
  nlohmann::json record = footer;
  // Set after the copy, so it replaces a "type" the caller may have given. `footer` must be an
  // object or null; indexing another kind of JSON value by key throws.
  record["type"] = "footer";
  return record;
}

void ReplayWriter::header(std::uint64_t seed, const std::string& clock, const Rules& rules,
                          const nlohmann::json& players) {
  line(headerRecord(seed, clock, rules, players));
}

void appendTickRecord(std::string* out, const World& world,
                      const std::vector<CommandRecord>& commands,
                      const std::vector<Event>& events) {
  // Starting from array() makes a tick without commands print "[]" and not "null".
  nlohmann::json received = nlohmann::json::array();
  for (const CommandRecord& command : commands) {
    received.push_back(
        {{"player", command.player}, {"command", command.command}, {"result", command.result}});
  }
  // The keys are in sorted order here as well. Tick 7 of an empty world without commands or events
  // gives {"clouds":[],"commands":[],"events":[],"tick":7,"type":"tick"}.
  out->append("{\"clouds\":");
  appendClouds(out, world);
  out->append(",\"commands\":");
  out->append(received.dump());
  out->append(",\"events\":");
  out->append(eventsJson(events).dump());
  out->append(",\"tick\":");
  out->append(std::to_string(world.tickNumber()));
  out->append(",\"type\":\"tick\"}");
}

void ReplayWriter::tick(const World& world, const std::vector<CommandRecord>& commands,
                        const std::vector<Event>& events) {
  // appendTickRecord only appends, so the tick before has to be cleared first.
  record_.clear();
  appendTickRecord(&record_, world, commands, events);
  record_.push_back('\n');
  out_.write(record_.data(), static_cast<std::streamsize>(record_.size()));
  out_.flush();
}

void ReplayWriter::footer(const nlohmann::json& footer) { line(footerRecord(footer)); }

}  // namespace arena
