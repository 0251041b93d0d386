#include "arena/replay.h"

#include <cmath>

namespace arena {

namespace {

// Hundredths are all a viewer needs, and they keep the file small.
double rounded(double value) { return std::round(value * 100.0) / 100.0; }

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

nlohmann::json cloudsJson(const World& world) {
  nlohmann::json clouds = nlohmann::json::array();
  for (const WorldCloud& cloud : world.clouds()) {
    clouds.push_back({{"id", cloud.id},
                      {"kind", cloud.kind == Kind::THUNDERSTORM ? "THUNDERSTORM" : "RAINCLOUD"},
                      {"x", rounded(cloud.x)},
                      {"y", rounded(cloud.y)},
                      {"vx", rounded(cloud.vx)},
                      {"vy", rounded(cloud.vy)},
                      {"vapour", rounded(cloud.vapour)},
                      {"owner", cloud.owner}});
  }
  return clouds;
}

nlohmann::json eventsJson(const std::vector<Event>& events) {
  nlohmann::json list = nlohmann::json::array();
  for (const Event& event : events) {
    if (event.type == Event::BOUNCE) continue;  // visible in the positions already
    nlohmann::json record = {{"type", eventName(event.type)}, {"cloud", event.cloud}};
    if (event.type == Event::ABSORB) {
      record["from"] = event.other;
      record["amount"] = rounded(event.amount);
    } else if (event.type == Event::VANISH) {
      record["by"] = event.other;
    }
    list.push_back(record);
  }
  return list;
}

ReplayWriter::ReplayWriter(const std::string& path) : out_(path, std::ios::binary) {}

void ReplayWriter::line(const nlohmann::json& record) {
  out_ << record.dump() << '\n' << std::flush;
}

void ReplayWriter::header(std::uint64_t seed, const std::string& clock, const Rules& rules,
                          const nlohmann::json& players) {
  line({{"type", "header"},
        {"format", kReplayFormatVersion},
        {"arena", kArenaVersion},
        {"seed", seed},
        {"clock", clock},
        {"rules", rulesJson(rules)},
        {"players", players}});
}

void ReplayWriter::tick(const World& world, const std::vector<CommandRecord>& commands,
                        const std::vector<Event>& events) {
  nlohmann::json received = nlohmann::json::array();
  for (const CommandRecord& command : commands) {
    received.push_back(
        {{"player", command.player}, {"command", command.command}, {"result", command.result}});
  }
  line({{"type", "tick"},
        {"tick", world.tickNumber()},
        {"clouds", cloudsJson(world)},
        {"commands", received},
        {"events", eventsJson(events)}});
}

void ReplayWriter::footer(const nlohmann::json& footer) {
  nlohmann::json record = footer;
  record["type"] = "footer";
  line(record);
}

}  // namespace arena
