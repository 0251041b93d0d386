// The replay file: JSON lines, one header, one record per tick, one footer.
// REPLAY_FORMAT.md beside this file describes every field.
#ifndef KELVANOR_ARENA_REPLAY_H_
#define KELVANOR_ARENA_REPLAY_H_

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "arena/world.h"
#include "kelvanor_version.h"

namespace arena {

constexpr int kReplayFormatVersion = 1;
constexpr const char* kArenaVersion = KELVANOR_VERSION;

struct CommandRecord {
  int player;
  std::string command;
  std::string result;
};

nlohmann::json rulesJson(const Rules& rules);
nlohmann::json eventsJson(const std::vector<Event>& events);
// Appends the record of a tick, without its line feed: the clouds after the
// tick, the commands received since the tick before and the tick's events.
void appendTickRecord(std::string* out, const World& world,
                      const std::vector<CommandRecord>& commands,
                      const std::vector<Event>& events);

class ReplayWriter {
 public:
  // Opens `path` for writing; ok() tells whether it could.
  explicit ReplayWriter(const std::string& path);
  bool ok() const { return static_cast<bool>(out_); }

  void header(std::uint64_t seed, const std::string& clock, const Rules& rules,
              const nlohmann::json& players);
  void tick(const World& world, const std::vector<CommandRecord>& commands,
            const std::vector<Event>& events);
  void footer(const nlohmann::json& footer);

 private:
  void line(const nlohmann::json& record);
  std::ofstream out_;
  std::string record_;  // kept between ticks, so that its memory is too
};

}  // namespace arena

#endif  // KELVANOR_ARENA_REPLAY_H_
