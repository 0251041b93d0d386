// The replay's cost on disk and in time, format 1 against format 2: a world
// of the size asked for is played with idle players (no WIND, as the arena
// plays it against bots that never ask for a state), and every tick is
// written both ways. Prints one line per format with its bytes and the time
// spent writing, the world's own tick left out.
//
//   replay_bench CLOUDS TICKS WIDTH HEIGHT [PLAYERS [SEED [OUT-DIR]]]
//   replay_bench --format1 REPLAY   the bytes of a replay of a played game
//                                   in both formats (format 1 as the records
//                                   that ReplayReader makes whole, dumped)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "arena/game/simulation.h"
#include "arena/replay/replay.h"
#include "arena/replay/replay_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int number(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

// The bytes of `path` and of the same game in format 1.
int compareFormats(const std::string& path) {
  arena::ReplayReader reader;
  std::string error;
  std::vector<nlohmann::json> records;
  if (!reader.open(path, &error) || !reader.readAll(&records, &error)) {
    std::fprintf(stderr, "replay_bench: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  std::size_t v1_bytes = 0;
  for (nlohmann::json& record : records) {
    if (record.value("type", "") == "header") record["format"] = 1;
    v1_bytes += record.dump().size() + 1;
  }
  const auto bytes = std::filesystem::file_size(path);
  std::printf("%s: %zu ticks; format %d %llu bytes, format 1 %zu bytes (%.1f %%)\n", path.c_str(),
              reader.ticks().size(), reader.format(), static_cast<unsigned long long>(bytes),
              v1_bytes, 100.0 * static_cast<double>(bytes) / static_cast<double>(v1_bytes));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--format1") return compareFormats(argv[2]);
  if (argc < 5) {
    std::fprintf(stderr, "usage: replay_bench CLOUDS TICKS WIDTH HEIGHT [PLAYERS [SEED [OUT-DIR]]]\n");
    return 2;
  }
  const int clouds = number(argv[1]);
  const int ticks = number(argv[2]);
  const int players = argc > 5 ? number(argv[5]) : 2;
  const std::uint64_t seed = argc > 6 ? std::strtoull(argv[6], nullptr, 10) : 5;
  const std::string out = argc > 7 ? argv[7] : ".";
  std::filesystem::create_directories(out);
  arena::Rules rules;
  rules.width = number(argv[3]);
  rules.height = number(argv[4]);
  rules.tick_limit = ticks;
  rules.rainclouds = clouds - players;
  arena::Simulation world(rules, seed);
  nlohmann::json roster = nlohmann::json::array();
  for (int p = 0; p < players; ++p) {
    roster.push_back({{"number", p}, {"name", "idle"}, {"cloud", world.addPlayer(p)}, {"bot", ""}});
  }
  world.seedRainclouds();

  const std::string v1_path = out + "/replay-bench.jsonl";
  const std::string v2_path = out + "/replay-bench.jsonl.gz";
  std::ofstream v1(v1_path, std::ios::binary | std::ios::trunc);
  arena::ReplayWriter v2(v2_path);
  double v1_ms = 0, v2_ms = 0;
  std::string record;
  Clock::time_point start = Clock::now();
  v1 << nlohmann::json({{"type", "header"}, {"format", 1}, {"seed", seed},
                        {"rules", arena::rulesJson(rules)}, {"players", roster}})
            .dump()
     << "\n";
  v1_ms += msSince(start);
  start = Clock::now();
  v2.header(seed, "lockstep", rules, roster);
  v2_ms += msSince(start);
  std::vector<arena::Event> events;
  for (int t = 0; t <= ticks; ++t) {
    if (t > 0) events = world.tick();
    start = Clock::now();
    record.clear();
    arena::appendTickRecord(&record, world, {}, events);
    record.push_back('\n');
    v1.write(record.data(), static_cast<std::streamsize>(record.size()));
    v1_ms += msSince(start);
    start = Clock::now();
    v2.tick(world, {}, events);
    v2_ms += msSince(start);
  }
  const nlohmann::json footer = {{"type", "footer"}, {"end", "tick limit"}, {"ticks", ticks}};
  start = Clock::now();
  v1 << footer.dump() << "\n";
  v1.close();
  v1_ms += msSince(start);
  start = Clock::now();
  const bool ok = v2.footer(footer);
  v2_ms += msSince(start);
  if (!v1 || !ok) {
    std::fprintf(stderr, "replay_bench: cannot write under %s\n", out.c_str());
    return 1;
  }
  const auto v1_bytes = std::filesystem::file_size(v1_path);
  const auto v2_bytes = std::filesystem::file_size(v2_path);
  std::printf("replay of %d clouds, %d ticks, %d players on %d x %d:\n", clouds, ticks, players,
              number(argv[3]), number(argv[4]));
  std::printf("  format 1 (JSON lines): %llu bytes, written in %.0f ms\n",
              static_cast<unsigned long long>(v1_bytes), v1_ms);
  std::printf("  format 2 (gzip, keyframe every %d): %llu bytes (%.1f %%), written in %.0f ms\n",
              arena::kDefaultKeyframeEvery, static_cast<unsigned long long>(v2_bytes),
              100.0 * static_cast<double>(v2_bytes) / static_cast<double>(v1_bytes), v2_ms);
  return 0;
}
