// Microbenchmarks of the player's text, parse, state reading and scoring.
// State reading goes through the in-memory socket layer: one call per byte,
// as on a socket, without the kernel's share.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "link/connection.h"
#include "link/socket_layer_memory.h"
#include "link/state_reader.h"
#include "text/text.h"
#include "world/cloud.h"
#include "world/cloud_list.h"

namespace kelvanor {
namespace {

const char kCloudLine[] = "RAINCLOUD 123.45 -67.89 1.25 -0.5 87.5\r";
const char kFields[] = "123.45 -67.89 1.25 -0.5 87.5\r";

// Vapour in a scattered order, as a server's clouds come.
std::string cloudLine(int i) {
  const int vapour = (i * 7919) % 1000 + 1;
  return "RAINCLOUD " + std::to_string((i * 37) % 800) + " " + std::to_string((i * 53) % 600) +
         " 1.5 -2 " + std::to_string(vapour) + "\r\n";
}

std::string stateOf(int clouds) {
  std::string text = "BEGIN_STATE 1\r\nYOU 0\r\nTHUNDERSTORM 400 300 0 0 500\r\n";
  for (int i = 1; i < clouds; ++i) text += cloudLine(i);
  return text + "END_STATE\r\n";
}

void BM_SplitTokenCloudLine(benchmark::State& state) {
  char line[sizeof kCloudLine];
  for (auto _ : state) {
    std::memcpy(line, kCloudLine, sizeof kCloudLine);
    for (int i = 0; i < 6; ++i) benchmark::DoNotOptimize(splitToken(line, ' ', true));
  }
  state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_SplitTokenCloudLine);

void BM_CloudParse(benchmark::State& state) {
  char fields[sizeof kFields];
  for (auto _ : state) {
    std::memcpy(fields, kFields, sizeof kFields);
    benchmark::DoNotOptimize(std::make_unique<Cloud>(fields, RAINCLOUD));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CloudParse);

// A state of `clouds` clouds served by the in-memory layer, with the
// connection and the list that read it.
std::size_t serve(int clouds) {
  net::MemoryScript script;
  script.incoming = stateOf(clouds);
  net::resetMemoryLayer(script);
  return script.incoming.size();
}

struct ServedState {
  explicit ServedState(int clouds) : bytes(serve(clouds)), connection("localhost") {}
  std::size_t bytes;
  Connection connection;
  CloudList list;
};

void BM_ReadState(benchmark::State& state) {
  ServedState served(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    net::rewindMemoryLayer();
    benchmark::DoNotOptimize(readState(served.connection, served.list));
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(served.bytes));
}
BENCHMARK(BM_ReadState)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Complexity();

void BM_Rescore(benchmark::State& state) {
  ServedState served(static_cast<int>(state.range(0)));
  std::unique_ptr<Cloud> own = readState(served.connection, served.list);
  for (auto _ : state) served.list.rescore(own.get());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Rescore)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Complexity(benchmark::oNSquared);

void BM_ComputeScore(benchmark::State& state) {
  char own_fields[] = "400 300 0 0 500";
  char target_fields[] = "123.45 -67.89 1.25 -0.5 87.5";
  Cloud own(own_fields, THUNDERSTORM);
  Cloud target(target_fields, RAINCLOUD);
  for (auto _ : state) {
    target.computeScore(&own);
    benchmark::DoNotOptimize(target.getScore());
  }
}
BENCHMARK(BM_ComputeScore);

}  // namespace
}  // namespace kelvanor

int main(int argc, char** argv) {
  // The connection's notice is no part of the figures.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Colours only on a terminal, as the library's own reporter does.
  benchmark::ConsoleReporter reporter(isatty(fileno(stderr)) != 0
                                          ? benchmark::ConsoleReporter::OO_Defaults
                                          : benchmark::ConsoleReporter::OO_Tabular);
  reporter.SetOutputStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
