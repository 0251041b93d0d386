// The arena over real sockets, with scripted clients in the place of players.

#include "arena/arena_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arena/protocol.h"
#include "arena/replay.h"
#include "arena/world.h"
#include "testing/line_client.h"

namespace arena {
namespace {

using kelvanor::testing_support::LineClient;

constexpr std::chrono::milliseconds kTimeOut{10000};

std::string freshFolder(const std::string& name) {
  const std::string path = ::testing::TempDir() + "arena-" + name;
  // An old folder goes first, so that replay() cannot read what an earlier run wrote; the five
  // cases of the bad-client test also share one name.
  std::filesystem::remove_all(path);
  return path;
}

Options lockstepOptions(const std::string& name, int players, int ticks) {
  Options options;
  options.has_seed = true;
  options.seed = 5;
  // Port 0 lets the system pick a free port, which the clients then get from RunningArena::port().
  options.port = 0;
  options.clock = ClockMode::LOCKSTEP;
  options.wait = players;
  options.ticks = ticks;
  options.rainclouds = 3;
  // Kept short because a silent client uses it up turn after turn: three turns come to about 600
  // ms.
  options.turn_timeout_ms = 200;
  options.join_timeout_ms = 5000;
  options.out = freshFolder(name);
  return options;
}

// An arena running on a thread of its own until its game is over.
class RunningArena {
 public:
  explicit RunningArena(const Options& options) : server_(options, out_) {
    std::string error;
    listening_ = server_.listen(&error);
    EXPECT_TRUE(listening_) << error;
    // The thread starts in the constructor's body, when status_ and the other members are already
    // initialised. After a failed listen there is no thread, and finish() returns the initial -1.
    if (listening_) thread_ = std::thread([this] { status_ = server_.run(); });
  }
  // The join has to come before the members go: the thread uses server_ and status_, and
  // destroying a std::thread that is still joinable terminates the program.
  ~RunningArena() { finish(); }

  std::uint16_t port() const { return server_.port(); }
  // Waits for the game to end; returns the exit status.
  int finish() {
    // The join makes status_ readable here without a lock. A later call, such as the destructor's
    // after a test called finish() itself, finds nothing to join and returns the same status.
    if (thread_.joinable()) thread_.join();
    return status_;
  }
  std::string output() const { return out_.str(); }
  std::vector<nlohmann::json> replay() const {
    std::vector<nlohmann::json> records;
    std::ifstream in(server_.replayPath());
    for (std::string line; std::getline(in, line);) records.push_back(nlohmann::json::parse(line));
    return records;
  }

 private:
  // Declared before server_, which is constructed with it, and therefore destroyed after it.
  std::ostringstream out_;
  ArenaServer server_;
  bool listening_ = false;
  std::thread thread_;
  int status_ = -1;
};

// The world the arena builds for `options`, to predict its states.
World referenceWorld(const Options& options, int players) {
  Rules rules;
  rules.tick_limit = options.ticks;
  rules.rainclouds = options.rainclouds;
  // States are compared byte for byte, so the seed, the rules and the order of these calls must
  // give the same world as the server's own setup.
  World world(rules, options.seed);
  for (int player = 0; player < players; ++player) world.addPlayer(player);
  world.seedRainclouds();
  return world;
}

TEST(ArenaServerTest, SpeaksTheProtocolByteForByte) {
  const Options options = lockstepOptions("bytes", 1, 2);
  RunningArena arena(options);
  World world = referenceWorld(options, 1);
  LineClient client(arena.port(), kTimeOut);
  ASSERT_TRUE(client.connected());

  client.send("GET_STATE\n");
  EXPECT_EQ(client.readLine(), "ERROR the game has not started\n");
  client.send("NAME tester\n");
  EXPECT_EQ(client.readLine(), "WELCOME tester\n");
  EXPECT_EQ(client.readLine(), "START\n");

  client.send("GET_STATE\n");
  EXPECT_EQ(client.readThrough("END_STATE\r"), formatState(world, 0));
  client.send("WIND 3 -4\n");
  EXPECT_EQ(client.readLine(), "OK\n");
  world.applyWind(0, 3, -4);
  // The smallest 32-bit int, whose negation does not fit in an int: the arena must still answer
  // with an ordinary refusal. The reference world is not given this wind.
  client.send("WIND -2147483648 0\n");
  EXPECT_EQ(client.readLine(), "REFUSED not enough vapour\n");
  client.send("HELLO\n");
  EXPECT_EQ(client.readLine(), "ERROR unknown command: \"HELLO\"\n");

  client.send("GET_STATE\n");
  // The reference holds the accepted wind alone, so one tick brings it to the state expected after
  // WIND 3 -4, with no effect from the refused and the unknown command.
  world.tick();
  EXPECT_EQ(client.readThrough("END_STATE\r"), formatState(world, 0));
  // The second tick is the last: the next request learns the result.
  client.send("GET_STATE\n");
  EXPECT_EQ(client.readLine(), "GAME_OVER rank 1 of 1\n");
  EXPECT_TRUE(client.waitForClose());
  EXPECT_EQ(arena.finish(), 0);

  const std::vector<nlohmann::json> replay = arena.replay();
  ASSERT_EQ(replay.size(), 5u);  // header, ticks 0 to 2, footer
  EXPECT_EQ(replay[0]["type"], "header");
  EXPECT_EQ(replay[0]["seed"], 5);
  EXPECT_EQ(replay[0]["format"], kReplayFormatVersion);
  EXPECT_EQ(replay[1]["tick"], 0);
  // Commands sent after the state of tick 0 are in the record of tick 1, at index 2 behind the
  // header and tick 0. Both WIND lines count, the refused one too, but HELLO does not.
  EXPECT_EQ(replay[2]["commands"].size(), 2u);
  EXPECT_EQ(replay[2]["commands"][0]["command"], "WIND 3 -4");
  EXPECT_EQ(replay[2]["commands"][1]["result"], "REFUSED not enough vapour");
  EXPECT_EQ(replay[4]["type"], "footer");
  EXPECT_EQ(replay[4]["end"], "tick limit");
  EXPECT_EQ(replay[4]["ranks"][0]["name"], "tester");
}

// Plays well-behaved clients through the whole game, asking for every state
// together; returns how many states the first got before the result.
int playThrough(const std::vector<LineClient*>& clients) {
  int states = 0;
  std::vector<bool> over(clients.size(), false);
  for (;;) {
    bool all_over = true;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      // Every request goes out before any reply is read, as a lockstep turn needs all its players:
      // waiting for one client's reply before asking for the other would hold up the turn. A
      // failed send means the client was dropped, and gives -1.
      if (!over[i] && !clients[i]->send("GET_STATE\n")) return -1;
    }
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (over[i]) continue;
      const std::string first = clients[i]->readLine();
      if (first.rfind("GAME_OVER", 0) == 0) {
        over[i] = true;
        continue;
      }
      if (first.rfind("BEGIN_STATE", 0) != 0) return -1;
      // The rest of the state is read off, so that the next readLine() starts at a new reply.
      clients[i]->readThrough("END_STATE\r");
      if (i == 0) ++states;
      all_over = false;
    }
    // True only in a round where no client got a state, so one client's early result does not stop
    // the others.
    if (all_over) return states;
  }
}

TEST(ArenaServerTest, BadClientsDropOutAndTheGameGoesOn) {
  struct Case {
    const char* name;
    ClockMode clock;
    int rainclouds;
    int ticks;                              // long enough for the misbehaviour to show
    std::string (*misbehave)(LineClient*);  // returns why the arena will say it left
  };
  const Case cases[] = {
      {"a 10 MB line", ClockMode::LOCKSTEP, 3, 30,
       [](LineClient* bad) {
         // 10,485,760 bytes with no newline, so the arena has to give up on the line before its
         // end. The send's result is ignored, as the connection may close midway.
         bad->send(std::string(10 << 20, 'x'));
         return std::string("sent a line longer than 256");
       }},
      {"garbage", ClockMode::LOCKSTEP, 3, 30,
       [](LineClient* bad) {
         for (int i = 0; i < 10; ++i) bad->send("\x01\x02garbage\xff\n");
         return std::string("sent 10 bad commands");
       }},
      {"a disconnect in the middle of a line", ClockMode::LOCKSTEP, 3, 30,
       [](LineClient* bad) {
         bad->send("GET_ST");
         bad->close();
         return std::string("disconnected");
       }},
      {"a client that never answers", ClockMode::LOCKSTEP, 3, 30,
       [](LineClient*) { return std::string("timed out 3 turns in a row"); }},
      {"a client that never reads", ClockMode::REALTIME, 300, 500,
       [](LineClient* bad) {
         // Each batch is 500 requests of 10 bytes, and 20 batches make 10,000 requests. The
         // replies are never read, and 300 rainclouds make each state long, so they pile up on the
         // arena's side.
         std::string requests;
         for (int i = 0; i < 500; ++i) requests += "GET_STATE\n";
         for (int i = 0; i < 20; ++i) bad->send(requests);
         return std::string("does not read what it is sent");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two players stay, so that one dropping out does not end the game.
    Options options = lockstepOptions("bad", 3, c.ticks);
    options.clock = c.clock;
    options.rainclouds = c.rainclouds;
    options.rate = 100;
    RunningArena arena(options);
    LineClient first(arena.port(), kTimeOut);
    LineClient second(arena.port(), kTimeOut);
    LineClient bad(arena.port(), kTimeOut);
    first.send("NAME first\n");
    EXPECT_EQ(first.readLine(), "WELCOME first\n");
    second.send("NAME second\n");
    EXPECT_EQ(second.readLine(), "WELCOME second\n");
    bad.send("NAME bad\n");
    // START shows that all three have joined, so the misbehaviour falls within the game and not
    // before it.
    EXPECT_EQ(first.readLine(), "START\n");
    EXPECT_EQ(second.readLine(), "START\n");
    const std::string why = c.misbehave(&bad);
    // A well-behaved client that was dropped or got an unexpected reply gives -1; 0 would mean
    // that the first saw no state at all.
    EXPECT_GT(playThrough({&first, &second}), 0);
    EXPECT_EQ(arena.finish(), 0);
    const nlohmann::json footer = arena.replay().back();
    ASSERT_EQ(footer["type"], "footer");
    ASSERT_EQ(footer["ranks"].size(), 3u);
    // Stays empty when no rank is named "bad", which then fails the comparison with the reason.
    std::string left;
    for (const auto& player : footer["ranks"]) {
      if (player["name"] == "bad") left = player["left"];
    }
    EXPECT_EQ(left, why);
  }
}

TEST(ArenaServerTest, EndsWithoutAGameWhenNobodyJoins) {
  Options options = lockstepOptions("nobody", 0, 10);
  // The shell exits at once with status 3 and never connects, so the arena has a bot but no
  // player.
  options.bots = {"exit 3"};
  options.join_timeout_ms = 2000;
  RunningArena arena(options);
  EXPECT_EQ(arena.finish(), 1);
  EXPECT_NE(arena.output().find("no player joined"), std::string::npos) << arena.output();
}

}  // namespace
}  // namespace arena
