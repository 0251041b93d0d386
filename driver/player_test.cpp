/*
 * Plays whole games against the in-memory socket layer and compares what was printed, sent and
 * paused. The layer and the pause record are global, so each case of the table resets both before
 * it plays.
 */
#include "driver/player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/turn_pause_memory.h"
#include "link/socket_layer_memory.h"

namespace kelvanor {
namespace {

using net::memoryRecord;
using net::MemoryScript;

// The target lies 50 away at (30, 40); the expected WIND 12 16 points the same way with length 20.
const std::string kState =
    "BEGIN_STATE 1\r\nYOU 0\r\nTHUNDERSTORM 0 0 0 0 200\r\nRAINCLOUD 30 40 0 0 100\r\n"
    "END_STATE\r\n";
const std::string kPoorState =  // the only target scores 40: no command
    "BEGIN_STATE 2\r\nYOU 1\r\nRAINCLOUD 30 40 0 0 80\r\nTHUNDERSTORM 0 0 0 0 200\r\n"
    "END_STATE\r\n";

TEST(PlayGameTest, PlaysEveryTurnUntilNoStateCanBeRead) {
  struct Case {
    const char* name;
    std::string incoming;
    std::string output;
    std::string sent;
    std::size_t turns;  // turns played, each ended by one pause
  };
  // The last GET_STATE in each sent text is the request that got no readable state, so two turns
  // make three requests and zero turns still make one.
  const Case cases[] = {
      {"start at once, two turns", "START\n" + kState + "OK\n" + kPoorState + "BYE\n",
       "Socket connected\nSTART\n", "NAME kelvanor\nGET_STATE\nWIND 12 16\nGET_STATE\nGET_STATE\n",
       2},
      {"lines before the start are read, not printed",
       "WELCOME kelvanor\nSTART\r\nstart\nSTART \nSTART\n" + kState + "OK\n",
       "Socket connected\nWELCOME kelvanor\n", "NAME kelvanor\nGET_STATE\nWIND 12 16\nGET_STATE\n",
       1},
      {"closed before the start", "WELCOME\nPLEASE WAIT\n", "Socket connected\nWELCOME\n",
       "NAME kelvanor\nGET_STATE\n", 0},
      {"empty first reply", "\n" + kState, "Socket connected\n\n", "NAME kelvanor\nGET_STATE\n", 0},
      {"unreadable first state", "START\nEND_STATE\r\n", "Socket connected\nSTART\n",
       "NAME kelvanor\nGET_STATE\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryScript script;
    script.incoming = c.incoming;
    net::resetMemoryLayer(script);
    resetPauses();
    testing::internal::CaptureStdout();
    EXPECT_EQ(playGame(kServerHost), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(memoryRecord().sent, c.sent);
    // The failed read that ends a game takes no pause, so the record holds exactly one 100 per
    // turn.
    EXPECT_EQ(pausesTaken(), std::vector<int>(c.turns, 100));
    EXPECT_EQ(memoryRecord().events.back(), "stop");
  }
}

TEST(PlayGameTest, FailedConnectEndsTheErrorLineAndSendsNothing) {
  MemoryScript script;
  script.connectFails = true;
  script.connectError = 111;
  // Input is scripted although the connect fails, so that zero receives shows none of it was read.
  script.incoming = "START\n" + kState;
  net::resetMemoryLayer(script);
  testing::internal::CaptureStdout();
  EXPECT_EQ(playGame(kServerHost), 0);
  // The closing newline comes from playGame, which prints the empty first line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nCall to connect() returned error 111!\n");
  EXPECT_EQ(memoryRecord().sendCalls, 0);
  EXPECT_EQ(memoryRecord().receiveCalls, 0);
}

}  // namespace
}  // namespace kelvanor
