// Reaction latency end to end: the scripted server measures from the last
// byte of a state to the first byte of the WIND that answers it, for the
// built player and for a minimal responder that answers at once (the
// loopback's own share). Needs port 1986 free.
//
//   latency_bench PLAYER RESPONDER [TURNS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/player_process.h"
#include "testing/scripted_server.h"

namespace {

using namespace kelvanor::testing_support;

// The own cloud, one target worth a WIND (12 16 from the player), and clouds
// that do not qualify, in a scattered vapour order.
std::string stateOf(int clouds) {
  std::string text =
      "BEGIN_STATE 1\r\nYOU 0\r\nTHUNDERSTORM 0 0 0 0 200\r\nRAINCLOUD 30 40 0 0 100\r\n";
  for (int i = 2; i < clouds; ++i) {
    text += "RAINCLOUD " + std::to_string(i % 700) + " " + std::to_string(i % 500) + " 1 -1 " +
            std::to_string(300 + (i * 7919) % 1000) + "\r\n";
  }
  return text + "END_STATE\r\n";
}

struct Figures {
  double median_us = 0;
  double p90_us = 0;
  bool ok = false;
};

Figures measure(const std::string& program, const std::string& name, const std::string& wind,
                int clouds, int turns) {
  const std::string state = stateOf(clouds);
  std::vector<Step> steps = {expect("NAME " + name + "\n"), send("WELCOME\nSTART\n")};
  for (int turn = 0; turn < turns; ++turn) {
    steps.push_back(expect("GET_STATE\n"));
    steps.push_back(send(state));
    steps.push_back(expect(wind));
    steps.push_back(send("OK\n"));
  }
  steps.push_back(expect("GET_STATE\n"));
  steps.push_back(close());
  ScriptedServer server(1986, std::move(steps), std::chrono::seconds(60));
  Figures figures;
  if (!server.bound()) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return figures;
  }
  server.start();
  PlayerProcess player({program});
  player.wait(std::chrono::minutes(5));
  server.finish();
  if (!server.failure().empty()) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), server.failure().c_str());
    return figures;
  }
  // EXPECT steps: NAME, then GET_STATE and WIND per turn; SEND steps: the
  // start, then the state and the reply per turn.
  std::vector<double> latencies;
  for (int turn = 0; turn < turns; ++turn) {
    const auto state_sent = server.sendTimes()[1 + 2 * turn];
    const auto wind_came = server.expectTimes()[2 + 2 * turn];
    latencies.push_back(std::chrono::duration<double, std::micro>(wind_came - state_sent).count());
  }
  std::sort(latencies.begin(), latencies.end());
  figures.median_us = latencies[latencies.size() / 2];
  figures.p90_us = latencies[latencies.size() * 9 / 10];
  figures.ok = true;
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: latency_bench PLAYER RESPONDER [TURNS]\n");
    return 2;
  }
  const int turns = argc > 3 ? std::atoi(argv[3]) : 30;
  std::printf("%-8s %22s %22s %8s\n", "clouds", "kelvanor median/p90", "responder median/p90",
              "ratio");
  for (int clouds : {10, 100, 1000}) {
    const Figures player = measure(argv[1], "kelvanor", "WIND 12 16\n", clouds, turns);
    const Figures responder = measure(argv[2], "responder", "WIND 0 0\n", clouds, turns);
    if (!player.ok || !responder.ok) return 1;
    std::printf("%-8d %13.0f/%6.0f us %13.0f/%6.0f us %8.1f\n", clouds, player.median_us,
                player.p90_us, responder.median_us, responder.p90_us,
                player.median_us / responder.median_us);
  }
  return 0;
}
