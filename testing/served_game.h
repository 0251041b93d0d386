// One run of a player program against the scripted game server: what the
// player showed and what the server saw.
#ifndef KELVANOR_TESTING_SERVED_GAME_H_
#define KELVANOR_TESTING_SERVED_GAME_H_

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/player_process.h"
#include "testing/scripted_server.h"

namespace kelvanor {
namespace testing_support {

struct ServedGame {
  PlayerRun run;
  std::string received;  // every byte the player sent
  std::string failure;   // the server's, empty when its script ran through
  std::vector<ScriptedServer::Clock::time_point> expect_times;
  std::vector<ScriptedServer::Clock::time_point> send_times;
  ScriptedServer::Clock::time_point closed;
};

// Serves `steps` on `port` to `command`; a port that cannot be had fails the
// test, with the reason.
inline ServedGame serveGame(std::uint16_t port, std::vector<Step> steps,
                            const std::vector<std::string>& command,
                            std::chrono::milliseconds time_out) {
  ServedGame game;
  ScriptedServer server(port, std::move(steps), time_out);
  if (!server.bound()) {
    ADD_FAILURE() << server.error();
    return game;
  }
  server.start();
  game.run = runPlayer(command, time_out);
  server.finish();
  game.received = server.received();
  game.failure = server.failure();
  game.expect_times = server.expectTimes();
  game.send_times = server.sendTimes();
  game.closed = server.closeTime();
  return game;
}

}  // namespace testing_support
}  // namespace kelvanor

#endif  // KELVANOR_TESTING_SERVED_GAME_H_
