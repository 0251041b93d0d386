// Faults injected into every receive of a recorded game: each run must end
// with status 0, reading no further than the line rules allow, and (in the
// sanitizer build) with nothing leaked.

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "driver/player.h"
#include "driver/turn_pause_memory.h"
#include "link/socket_layer_memory.h"

namespace kelvanor {
namespace {

using net::memoryRecord;
using net::MemoryScript;

// Three turns, two of them with a WIND exchange.
const std::string kRecordedGame =
    "WELCOME kelvanor\nSTART\n"
    "BEGIN_STATE 1\r\nYOU 0\r\nTHUNDERSTORM 0 0 0 0 200\r\nRAINCLOUD 30 40 0 0 100\r\nEND_STATE\r\n"
    "OK\n"
    "BEGIN_STATE 2\r\nYOU 1\r\nRAINCLOUD 6 0 8 0 100\r\nTHUNDERSTORM 0 0 0 0 200\r\nEND_STATE\r\n"
    "OK\n"
    "BEGIN_STATE 3\r\nYOU 0\r\nTHUNDERSTORM 0 0 0 0 200\r\nRAINCLOUD 30 40 0 0 80\r\nEND_STATE\r\n"
    "GAME_OVER\n";

struct Outcome {
  int status;
  std::string sent;
  int receives;
};

Outcome play(const MemoryScript& script) {
  net::resetMemoryLayer(script);
  resetPauses();
  testing::internal::CaptureStdout();
  const int status = playGame(kServerHost);
  testing::internal::GetCapturedStdout();
  return {status, memoryRecord().sent, memoryRecord().receiveCalls};
}

TEST(FaultInjectionTest, EveryReceiveOfARecordedGame) {
  MemoryScript clean;
  clean.incoming = kRecordedGame;
  const Outcome normal = play(clean);
  ASSERT_EQ(normal.status, 0);
  ASSERT_EQ(normal.sent,
            "NAME kelvanor\nGET_STATE\nWIND 12 16\nGET_STATE\nWIND 27 0\nGET_STATE\nGET_STATE\n");

  int runs = 0;
  int failures = 0;
  for (int n = 1; n <= normal.receives; ++n) {
    for (int result : {0, -1}) {
      for (bool once : {true, false}) {
        SCOPED_TRACE(testing::Message() << "receive " << n << (result ? " fails" : " ends")
                                        << (once ? " once" : " from then on"));
        MemoryScript script = clean;
        script.faultAt = n;
        script.faultResult = result;
        script.faultOnce = once;
        const Outcome outcome = play(script);
        ++runs;
        bool ok = outcome.status == 0;
        EXPECT_EQ(outcome.status, 0);
        if (once) {
          // Every byte once, the fault, and at the end of the stream at most
          // two receives that find nothing: one that ends the line or the
          // start wait, one for the state request that follows.
          const int most = static_cast<int>(kRecordedGame.size()) + 3;
          ok = ok && outcome.receives <= most;
          EXPECT_LE(outcome.receives, most);
        } else {
          // The line in progress ends with the fault, the next read finds the
          // link lost, and a state request may still go out on it: three
          // receives at most, and nothing sent but what the clean game sent
          // up to there and one more request.
          ok = ok && outcome.receives - (n - 1) <= 3;
          EXPECT_LE(outcome.receives - (n - 1), 3);
          const std::string& sent = outcome.sent;
          const bool prefix = normal.sent.compare(0, sent.size(), sent) == 0;
          const std::string request = "GET_STATE\n";
          const bool prefix_and_request =
              sent.size() >= request.size() &&
              sent.compare(sent.size() - request.size(), request.size(), request) == 0 &&
              normal.sent.compare(0, sent.size() - request.size(), sent, 0,
                                  sent.size() - request.size()) == 0;
          ok = ok && (prefix || prefix_and_request);
          EXPECT_TRUE(prefix || prefix_and_request) << sent;
        }
        if (!ok) ++failures;
      }
    }
  }
  std::cout << "fault injection: " << runs << " runs, " << failures << " failures" << std::endl;
}

}  // namespace
}  // namespace kelvanor
