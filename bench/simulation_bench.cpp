// The arena's tick at a size: moving, bouncing and absorbing, and the
// per-tick output (a player's state text and the replay record).

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <sstream>

#include "arena/game/protocol.h"
#include "arena/game/simulation.h"
#include "arena/replay/replay.h"

namespace arena {
namespace {

// A plane that grows with the count, so that every size has the density of
// the default game (32 clouds on 800 x 600) and does not collapse into a few
// giants within its first ticks.
Simulation worldOf(int clouds, int players) {
  Rules rules;
  const double scale = std::sqrt(clouds / 32.0);
  rules.width *= scale;
  rules.height *= scale;
  rules.rainclouds = clouds - players;
  rules.respawn_every = 0;
  Simulation world(rules, 1986);
  for (int p = 0; p < players; ++p) world.addPlayer(p);
  world.seedRainclouds();
  return world;
}

// The thunderstorms eat the plane empty in the end; a fresh world every 50
// ticks keeps the size what the benchmark says.
void BM_WorldTick(benchmark::State& state) {
  const Simulation fresh = worldOf(static_cast<int>(state.range(0)), 8);
  Simulation world = fresh;
  for (auto _ : state) {
    if (world.tickNumber() >= 50) {
      state.PauseTiming();
      world = fresh;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(world.tick());
  }
  state.SetComplexityN(state.range(0));
  state.counters["ticks_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WorldTick)->Arg(100)->Arg(1000)->Arg(10000)->Complexity();

void BM_FormatState(benchmark::State& state) {
  Simulation world = worldOf(static_cast<int>(state.range(0)), 8);
  for (auto _ : state) benchmark::DoNotOptimize(formatState(world, 0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FormatState)->Arg(100)->Arg(1000)->Arg(10000)->Complexity();

void BM_ReplayTick(benchmark::State& state) {
  Simulation world = worldOf(static_cast<int>(state.range(0)), 8);
  std::string record;
  for (auto _ : state) {
    record.clear();
    appendTickRecord(&record, world, {}, {});
    benchmark::DoNotOptimize(record.data());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReplayTick)->Arg(100)->Arg(1000)->Arg(10000)->Complexity();

// One lockstep round of the arena without its sockets: the tick, the state
// text for each of 8 players, and the replay's record of the tick.
void BM_ArenaRound(benchmark::State& state) {
  const Simulation fresh = worldOf(static_cast<int>(state.range(0)), 8);
  Simulation world = fresh;
  StateFormatter states;
  ReplayWriter replay("/dev/null");
  std::size_t bytes = 0;
  for (auto _ : state) {
    if (world.tickNumber() >= 50) {
      state.PauseTiming();
      world = fresh;
      state.ResumeTiming();
    }
    const std::vector<Event> events = world.tick();
    replay.tick(world, {}, events);
    for (int player = 0; player < 8; ++player) bytes += states.stateFor(world, player).size();
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["ticks_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ArenaRound)->Arg(100)->Arg(1000)->Arg(10000)->Complexity();

// Seeding: the default plane over-full with 2,000 clouds (most run out of
// their tries for a free place, as in the realtime figure), and planes of
// the default density.
void BM_Seeding(benchmark::State& state) {
  const int clouds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (state.range(1) == 0) {
      Rules rules;
      rules.rainclouds = clouds - 8;
      Simulation world(rules, 1986);
      for (int p = 0; p < 8; ++p) world.addPlayer(p);
      world.seedRainclouds();
      benchmark::DoNotOptimize(world.clouds().data());
    } else {
      benchmark::DoNotOptimize(worldOf(clouds, 8).clouds().data());
    }
  }
}
BENCHMARK(BM_Seeding)
    ->ArgNames({"clouds", "scaled"})
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

// Heap the allocator has handed out, in bytes.
std::size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Memory per cloud: the world's record, and the heap that the world, the
// shared state text (with the lines it keeps for the next one) and the
// replay writer's record hold after a round at this size.
void BM_MemoryPerCloud(benchmark::State& state) {
  const int clouds = static_cast<int>(state.range(0));
  std::size_t held = 0;
  for (auto _ : state) {
    const std::size_t before = heapInUse();
    {
      Simulation world = worldOf(clouds, 8);
      StateFormatter states;
      std::string record;
      world.tick();
      const SplitText text = states.stateFor(world, 0);
      appendTickRecord(&record, world, {}, {});
      held = heapInUse() - before;
      benchmark::DoNotOptimize(text.shared->data());
      benchmark::DoNotOptimize(record.data());
    }
  }
  state.counters["record_bytes_per_cloud"] = static_cast<double>(sizeof(WorldCloud));
  state.counters["heap_bytes_per_cloud"] = static_cast<double>(held) / clouds;
}
BENCHMARK(BM_MemoryPerCloud)->Arg(10000)->Iterations(1);

}  // namespace
}  // namespace arena

BENCHMARK_MAIN();
