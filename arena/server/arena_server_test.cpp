// The arena over real sockets, with scripted clients in the place of players.

#include "arena/server/arena_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arena/game/protocol.h"
#include "arena/game/simulation.h"
#include "arena/replay/replay.h"
#include "arena/replay/replay_reader.h"
#include "testing/line_client.h"
#include "testing/running_arena.h"

namespace arena {
namespace {

using kelvanor::testing_support::LineClient;
using kelvanor::testing_support::RunningArena;

constexpr std::chrono::milliseconds kTimeOut{10000};

std::string freshFolder(const std::string& name) {
  const std::string path = ::testing::TempDir() + "arena-" + name;
  std::filesystem::remove_all(path);
  return path;
}

Options lockstepOptions(const std::string& name, int players, int ticks) {
  Options options;
  options.has_seed = true;
  options.seed = 5;
  options.port = 0;
  options.clock = ClockMode::LOCKSTEP;
  options.wait = players;
  options.ticks = ticks;
  options.rainclouds = 3;
  options.turn_timeout_ms = 200;
  options.join_timeout_ms = 5000;
  options.out = freshFolder(name);
  return options;
}

// The world the arena builds for `options`, to predict its states.
Simulation referenceWorld(const Options& options, int players) {
  Rules rules;
  rules.tick_limit = options.ticks;
  rules.rainclouds = options.rainclouds;
  Simulation world(rules, options.seed);
  for (int player = 0; player < players; ++player) world.addPlayer(player);
  world.seedRainclouds();
  return world;
}

// Names `client` and checks that it is welcome.
void join(LineClient& client, const std::string& name) {
  client.send("NAME " + name + "\n");
  EXPECT_EQ(client.readLine(), "WELCOME " + name + "\n") << name;
}

// The state as the rules describe it, made here from the world's values
// with the C library's own "%.2f", apart from the arena's formatter.
std::string referenceState(const Simulation& world, int player) {
  std::string lines;
  int own = -1;
  int index = 0;
  char text[512];
  for (const WorldCloud& cloud : world.clouds()) {
    if (cloud.owner == player) own = index;
    ++index;
    std::snprintf(text, sizeof text, "%s %.2f %.2f %.2f %.2f %.2f\r\n",
                  cloud.kind == Kind::THUNDERSTORM ? "THUNDERSTORM" : "RAINCLOUD", cloud.x, cloud.y,
                  cloud.vx, cloud.vy, cloud.vapour);
    lines += text;
  }
  return "BEGIN_STATE " + std::to_string(world.tickNumber()) + "\r\nYOU " + std::to_string(own) +
         "\r\n" + lines + "END_STATE\r\n";
}

TEST(ArenaServerTest, SpeaksTheProtocolByteForByte) {
  const Options options = lockstepOptions("bytes", 1, 2);
  RunningArena arena(options);
  Simulation world = referenceWorld(options, 1);
  LineClient client(arena.port(), kTimeOut);
  ASSERT_TRUE(client.connected());

  client.send("GET_STATE\n");
  EXPECT_EQ(client.readLine(), "ERROR the game has not started\n");
  client.send("NAME tester\n");
  EXPECT_EQ(client.readLine(), "WELCOME tester\n");
  EXPECT_EQ(client.readLine(), "START\n");

  client.send("GET_STATE\n");
  EXPECT_EQ(client.readThrough("END_STATE\r"), referenceState(world, 0));
  client.send("WIND 3 -4\r\n");
  EXPECT_EQ(client.readLine(), "OK\n");
  world.applyWind(0, 3, -4);
  client.send("WIND -2147483648 0\n");
  EXPECT_EQ(client.readLine(), "REFUSED not enough vapour\n");
  client.send("HELLO\n");
  EXPECT_EQ(client.readLine(), "ERROR unknown command: \"HELLO\"\n");

  client.send("GET_STATE\n");
  world.tick();
  EXPECT_EQ(client.readThrough("END_STATE\r"), referenceState(world, 0));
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
  EXPECT_EQ(replay[2]["commands"].size(), 2u);
  EXPECT_EQ(replay[2]["commands"][0]["command"], "WIND 3 -4") << "stored without its CR";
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
      clients[i]->readThrough("END_STATE\r");
      if (i == 0) ++states;
      all_over = false;
    }
    if (all_over) return states;
  }
}

// What only a socket shows of a bad client: a line past the limit, a
// connection cut in a line, a client that does not read. Bad commands, a
// flood past the budget of a tick and turns that run out are the game
// session's rules (arena/game/game_session_test.cpp).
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
         bad->send(std::string(10 << 20, 'x'));
         return std::string("sent a line longer than 256");
       }},
      {"a disconnect in the middle of a line", ClockMode::LOCKSTEP, 3, 30,
       [](LineClient* bad) {
         bad->send("GET_ST");
         bad->close();
         return std::string("disconnected");
       }},
      {"a client that never reads", ClockMode::REALTIME, 300, 500,
       [](LineClient* bad) {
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
    join(first, "first");
    join(second, "second");
    bad.send("NAME bad\n");
    EXPECT_EQ(first.readLine(), "START\n");
    EXPECT_EQ(second.readLine(), "START\n");
    const std::string why = c.misbehave(&bad);
    EXPECT_GT(playThrough({&first, &second}), 0);
    EXPECT_EQ(arena.finish(), 0);
    const std::vector<nlohmann::json> replay = arena.replay();
    // What one player costs the replay is bounded by the budget of a tick.
    for (const nlohmann::json& record : replay) {
      if (record["type"] == "tick") {
        EXPECT_LE(record["commands"].size(), 32u) << record["tick"];
      }
    }
    const nlohmann::json footer = replay.back();
    ASSERT_EQ(footer["type"], "footer");
    ASSERT_EQ(footer["ranks"].size(), 3u);
    std::string left;
    for (const auto& player : footer["ranks"]) {
      if (player["name"] == "bad") left = player["left"];
    }
    EXPECT_EQ(left, why);
  }
}

TEST(ArenaServerTest, APortThatAnotherArenaListensOnIsRefused) {
  std::ostringstream out;
  std::ostringstream err;
  ArenaServer first(lockstepOptions("port-first", 1, 1), out, err);
  std::string error;
  ASSERT_TRUE(first.listen(&error)) << error;
  Options options = lockstepOptions("port-second", 1, 1);
  options.port = first.port();
  ArenaServer second(options, out, err);
  EXPECT_FALSE(second.listen(&error));
  EXPECT_EQ(error.rfind("cannot listen on 127.0.0.1:" + std::to_string(first.port()) + ": ", 0),
            0u)
      << error;
}

TEST(ArenaServerTest, ABotThatEndsBeforeJoiningEndsTheWaitAtOnce) {
  Options options = lockstepOptions("nobody", 0, 10);
  options.bots = {"exit 3"};
  // Far longer than the test may take: the bot's end must be noticed itself.
  options.join_timeout_ms = 3600000;
  RunningArena arena(options);
  EXPECT_EQ(arena.finish(), 1);
  EXPECT_NE(arena.output().find("bot 1 (exit 3) ended before it joined: exit 3"), std::string::npos)
      << arena.output();
  EXPECT_NE(arena.output().find("no player joined"), std::string::npos) << arena.output();
}

// A port that was free a moment ago, for bots that must be told it before
// the arena listens.
std::uint16_t freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A lockstep game whose bots dial a port of its own, with a folder beside
// its runs for what the bots leave there (their pids, their scripts).
struct BotGame {
  std::string folder;
  Options options;
};

BotGame botGame(const std::string& name, int players, int ticks) {
  BotGame game{freshFolder(name), lockstepOptions(name + "-runs", players, ticks)};
  std::filesystem::create_directories(game.folder);
  game.options.port = freePort();
  // These bots leave their process ids and scripts in the test's folder,
  // and the test signals their groups: no sandbox, which would hide the
  // folder and give them process ids of their own.
  game.options.confinement.sandbox = Use::OFF;
  return game;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A bot that joins on `port` as `name` (after `delay` seconds), writes its
// shell's process id to `pid_file`, leaves a sleeping child in its group and
// then holds its connection without a word.
std::string silentBot(std::uint16_t port, const std::string& name, const std::string& pid_file,
                      const char* delay = "0") {
  return "echo $$ > " + pid_file + "; sleep 600 & sleep " + delay +
         "; exec bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) + "; echo NAME " +
         name + " >&3; exec cat <&3 >/dev/null'";
}

int readPid(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(path);
    int pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

bool groupIsGone(int group) {
  for (int i = 0; i < 500; ++i) {
    if (::kill(-group, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The processes' side: the bot that hangs is ended, group and all, and the
// next is started; that it takes the place is the lobby desk's
// (lobby_desk_test.cpp). A game of no player would end with 1.
TEST(ArenaServerTest, ABotThatHangsGivesUpItsPlaceAndTheNextBotPlays) {
  BotGame game = botGame("hanging", 0, 3);
  const std::string& folder = game.folder;
  Options& options = game.options;
  // The first bot never dials; the second joins once it is started.
  options.bots = {"echo $$ > " + folder + "/hang.pid; sleep 600",
                  silentBot(options.port, "second", folder + "/second.pid")};
  options.join_timeout_ms = 1500;
  options.turn_timeout_ms = 20;
  RunningArena arena(options);
  EXPECT_EQ(arena.finish(), 0) << arena.output() << arena.errors();
  EXPECT_NE(arena.output().find("bot 1 (" + options.bots[0] + ") did not join within 1500 ms"),
            std::string::npos)
      << arena.output();
  EXPECT_TRUE(groupIsGone(readPid(folder + "/hang.pid")));
  EXPECT_TRUE(groupIsGone(readPid(folder + "/second.pid")));
}

TEST(ArenaServerTest, BotsInheritNoDescriptorOfTheArena) {
  BotGame game = botGame("descriptors", 0, 2);
  const std::string& folder = game.folder;
  Options& options = game.options;
  // The second bot starts once the first has joined, while the arena holds
  // its listening socket, its log and the first bot's connection.
  options.bots = {silentBot(options.port, "first", folder + "/first.pid"),
                  "ls /proc/$$/fd; exit 0"};
  options.join_timeout_ms = 20000;
  RunningArena arena(options);
  EXPECT_EQ(arena.finish(), 0);
  // The shell's own, listed into its log by a command of its own.
  const std::filesystem::path run = arena.runFolder();
  EXPECT_EQ(readFile((run / "player-2.log").string()), "0\n1\n2\n");
  EXPECT_TRUE(groupIsGone(readPid(folder + "/first.pid")));
}

TEST(ArenaServerTest, ABotThatFloodsItsOutputFillsItsLogOnlyToTheLimit) {
  BotGame game = botGame("flood", 0, 20);
  const std::string& folder = game.folder;
  Options& options = game.options;
  options.max_output_bytes = 100000;
  // Writes without end on both streams while it plays.
  options.bots = {"yes out & yes err >&2 & " +
                  silentBot(options.port, "flood", folder + "/flood.pid", "0.2")};
  options.turn_timeout_ms = 20;
  RunningArena arena(options);
  EXPECT_EQ(arena.finish(), 0) << arena.errors();
  const std::filesystem::path run = arena.runFolder();
  const std::string log = readFile((run / "player-1.log").string());
  const std::string note = "bytes of output were dropped: the log keeps the first 100000 bytes";
  const std::size_t at = log.find("\n[arena] ");
  ASSERT_NE(at, std::string::npos) << log.substr(0, 200);
  EXPECT_EQ(at, 100000u);
  EXPECT_NE(log.find(note, at), std::string::npos) << log.substr(at);
  for (char c : log.substr(0, 100)) EXPECT_TRUE(c == '\n' || c == 'o' || c == 'u' || c == 't' ||
                                                c == 'e' || c == 'r');
  EXPECT_NE(readFile((run / "arena.log").string()).find("bytes of output dropped past the limit"),
            std::string::npos);
  EXPECT_TRUE(groupIsGone(readPid(folder + "/flood.pid")));
}

TEST(ArenaServerTest, WhatABotPrintsLandsInTheReplayAtItsTickAndPlayer) {
  BotGame game = botGame("talker", 0, 4);
  const std::string& folder = game.folder;
  Options& options = game.options;
  options.turn_timeout_ms = 10000;
  // Says which state it saw on both streams, and asks for the next one only
  // once its log shows that the arena has read what it said, so that the
  // tick cannot move on in between; ends with a line without its line end.
  const std::string log = options.out + "/seed-5/player-1.log";
  const std::string script = folder + "/talker.sh";
  std::ofstream(script)
      << "exec 3<>/dev/tcp/127.0.0.1/" << options.port << "\n"
      << "echo NAME talker >&3\n"
      << "said() {\n"
      << "  for i in $(seq 1 1000); do\n"
      << "    grep -qxF -- \"$1\" " << log << " && return\n"
      << "    sleep 0.01\n"
      << "  done\n"
      << "}\n"
      << "read -r line <&3; read -r line <&3\n"
      << "echo 'before the first state'; said 'before the first state'\n"
      << "while echo GET_STATE >&3 && read -r line <&3; do\n"
      << "  line=${line%$'\\r'}\n"
      << "  case $line in\n"
      << "    BEGIN_STATE*)\n"
      << "      tick=${line#BEGIN_STATE }\n"
      << "      while read -r line <&3 && [ \"${line%$'\\r'}\" != END_STATE ]; do :; done\n"
      << "      echo \"saw tick $tick\"; echo \"on stderr at $tick\" >&2\n"
      << "      said \"on stderr at $tick\" ;;\n"
      << "    *) break ;;\n"
      << "  esac\n"
      << "done\n"
      << "printf 'last words'\n";
  options.bots = {"bash " + script};
  RunningArena arena(options);
  EXPECT_EQ(arena.finish(), 0) << arena.errors();

  ReplayReader reader;
  std::string error;
  ASSERT_TRUE(reader.open(arena.replayPathForTest(), &error)) << error;
  const int last_tick = reader.footer()["ticks"].get<int>();
  EXPECT_EQ(last_tick, 4);
  const std::vector<nlohmann::json>& bots = reader.bots();
  ASSERT_FALSE(bots.empty());
  std::vector<nlohmann::json> output(bots.begin() + 1, bots.end());
  std::vector<nlohmann::json> expected;
  const auto record = [](int tick, std::vector<std::string> lines) {
    return nlohmann::json{
        {"type", "output"}, {"tick", tick}, {"player", 0}, {"lines", lines}, {"cut", 0}};
  };
  expected.push_back(record(0, {"before the first state", "saw tick 0", "on stderr at 0"}));
  for (int tick = 1; tick < last_tick; ++tick) {
    expected.push_back(
        record(tick, {"saw tick " + std::to_string(tick), "on stderr at " + std::to_string(tick)}));
  }
  expected.push_back(record(last_tick, {"last words"}));
  EXPECT_EQ(nlohmann::json(output), nlohmann::json(expected));

  const nlohmann::json& summary = bots.front();
  EXPECT_EQ(summary["type"], "bots");
  EXPECT_EQ(summary["first_tick"], 0);
  EXPECT_EQ(summary["turn_timeout_ms"], 10000.0);
  EXPECT_EQ(summary["output_tick_bytes"], options.replay_output_tick_bytes);
  ASSERT_EQ(summary["players"].size(), 1u);
  const nlohmann::json& player = summary["players"][0];
  EXPECT_EQ(player["player"], 0);
  EXPECT_EQ(player["output"], true);
  EXPECT_EQ(player["cut_bytes"], 0);
  // The reply times reach the replay: one for the state of every tick
  // before the last (their values are the game session's).
  EXPECT_EQ(player["reply_ms"].size(), static_cast<std::size_t>(last_tick));
  // The log keeps every byte as it came.
  EXPECT_NE(readFile(log).find("on stderr at 3\nlast words"), std::string::npos) << readFile(log);
}

TEST(ArenaServerTest, BotsAreKnownByTheirProcessNotByTheirTurn) {
  BotGame game = botGame("matching", 1, 1);
  const std::string& folder = game.folder;
  Options& options = game.options;
  options.bots = {silentBot(options.port, "bot", folder + "/bot.pid", "0.3")};
  options.turn_timeout_ms = 50;
  RunningArena arena(options);
  // A player started by hand, in a process of its own as it would be, names
  // itself before the bot, which waits a while.
  const std::string by_hand = "bash -c 'exec 3<>/dev/tcp/127.0.0.1/" +
                              std::to_string(options.port) +
                              "; echo NAME by-hand >&3; exec cat <&3 >/dev/null' &";
  ASSERT_EQ(std::system(by_hand.c_str()), 0);
  EXPECT_EQ(arena.finish(), 0);
  const std::vector<nlohmann::json> replay = arena.replay();
  ASSERT_FALSE(replay.empty());
  const nlohmann::json& players = replay.front()["players"];
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(players[0]["name"], "by-hand");
  EXPECT_EQ(players[0]["bot"], "");
  EXPECT_EQ(players[1]["name"], "bot");
  EXPECT_EQ(players[1]["bot"], options.bots[0]);
  const nlohmann::json summary = nlohmann::json::parse(
      readFile(arena.runFolder() / "summary.json"));
  for (const auto& player : summary["players"]) {
    SCOPED_TRACE(player["name"].get<std::string>());
    EXPECT_EQ(player.contains("log"), player["name"] == "bot");
    if (player["name"] == "bot") {
      EXPECT_EQ(std::filesystem::path(player["log"].get<std::string>()).filename(), "player-1.log");
    }
  }
}

TEST(ArenaServerTest, ASignalEndsTheGameAsInterrupted) {
  struct Case {
    int signal;
    int status;
  };
  for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}}) {
    SCOPED_TRACE(c.signal);
    BotGame game = botGame("signal-" + std::to_string(c.signal), 1, 1000);
    const std::string& folder = game.folder;
    Options& options = game.options;
    options.turn_timeout_ms = 600000;  // the game waits for the silent bot
    options.bots = {silentBot(options.port, "bot", folder + "/bot.pid")};
    RunningArena arena(options);
    LineClient by_hand(arena.port(), kTimeOut);
    join(by_hand, "by-hand");
    EXPECT_EQ(by_hand.readLine(), "START\n");
    const int bot = readPid(folder + "/bot.pid");
    ASSERT_GT(bot, 0);
    // The first round waits for the silent bot; the game is under way.
    by_hand.send("GET_STATE\nWIND 1 1\n");
    EXPECT_EQ(by_hand.readLine(), "OK\n");
    ::kill(::getpid(), c.signal);
    EXPECT_EQ(arena.finish(), c.status);
    EXPECT_TRUE(groupIsGone(bot)) << "the bot's group, its sleeping child too, is ended";
    const std::vector<nlohmann::json> replay = arena.replay();
    ASSERT_GE(replay.size(), 3u);
    EXPECT_EQ(replay.back()["type"], "footer");
    EXPECT_EQ(replay.back()["end"], "interrupted");
    const std::filesystem::path run = arena.runFolder();
    EXPECT_TRUE(std::filesystem::exists(run / "summary.json"));
    EXPECT_TRUE(std::filesystem::exists(run / "replay-5.html"));
    EXPECT_NE(arena.output().find("game over after 0 ticks: interrupted"), std::string::npos)
        << arena.output();
  }
}

TEST(ArenaServerTest, UnnamedConnectionsAreCappedAndTimedOut) {
  Options options = lockstepOptions("unnamed", 1, 1);
  options.max_unnamed = 3;
  options.name_timeout_ms = 300;
  RunningArena arena(options);
  std::vector<std::unique_ptr<LineClient>> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(std::make_unique<LineClient>(arena.port(), kTimeOut));
    // Each is counted before the next one comes.
    while (arena.openConnections() < i + 1)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  LineClient over_the_cap(arena.port(), kTimeOut);
  EXPECT_EQ(over_the_cap.readLine(), "ERROR too many connections waiting to send NAME\n");
  EXPECT_TRUE(over_the_cap.waitForClose());
  for (auto& client : idle) {
    EXPECT_EQ(client->readLine(), "ERROR no NAME within 300 ms\n");
    EXPECT_TRUE(client->waitForClose());
  }
  LineClient player(arena.port(), kTimeOut);
  join(player, "late");
  EXPECT_EQ(player.readLine(), "START\n");
  EXPECT_GT(playThrough({&player}), 0);
  EXPECT_EQ(arena.finish(), 0);
}

// A bot that plays its game to the end on `port` as `name`: it waits for
// the file `gate` to exist, before it dials or, with `dial_first`, after
// dialing and before its NAME; then it asks for every state until its result.
std::string playingBot(std::uint16_t port, const std::string& name, const std::string& gate,
                       bool dial_first) {
  const std::string dial = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) + "; ";
  const std::string wait =
      "for i in $(seq 1 2000); do [ -e " + gate + " ] && break; sleep 0.01; done; ";
  return "exec bash -c '" + (dial_first ? dial + wait : wait + dial) + "echo NAME " + name +
         " >&3; while read -r line <&3; do case $line in START*|END_STATE*) echo GET_STATE >&3 ;; "
         "GAME_OVER*|ERROR*) exit ;; esac; done'";
}

// The file a playingBot waits for, made when the test says or else when
// it ends, so that a failing test does not leave the bots waiting.
struct Gate {
  std::string path;
  void open() const { std::ofstream(path) << "go\n"; }
  ~Gate() { open(); }
};

TEST(ArenaServerTest, StrangersAtTheCapDoNotKeepTheBotsOut) {
  struct Case {
    const char* name;
    bool dial_first;  // the first bot's connection comes before the strangers'
  };
  for (const Case c : {Case{"strangers first", false}, Case{"the first bot dials first", true}}) {
    SCOPED_TRACE(c.name);
    BotGame game = botGame(c.dial_first ? "cap-bot-first" : "cap-strangers-first", 0, 3);
    Options& options = game.options;
    options.max_unnamed = 3;
    options.name_timeout_ms = 600000;  // the strangers hold their places through the game
    options.turn_timeout_ms = 600000;  // no turn passes without the bots
    options.join_timeout_ms = 60000;   // longer than a bot waits for the gate
    const std::string gate_path = game.folder + "/go";
    options.bots = {playingBot(options.port, "first", gate_path, c.dial_first),
                    playingBot(options.port, "second", gate_path, false)};
    RunningArena arena(options);
    const Gate gate{gate_path};
    const int bots_in = c.dial_first ? 1 : 0;
    for (int i = 0; i < 200 && arena.openConnections() < bots_in; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(arena.openConnections(), bots_in);
    // Three strangers fill the cap, each held open, before the bots name
    // themselves; a fourth is turned away.
    std::vector<std::unique_ptr<LineClient>> strangers;
    for (int i = 0; i < 3; ++i) {
      strangers.push_back(std::make_unique<LineClient>(arena.port(), kTimeOut));
      for (int wait = 0; wait < 1000 && arena.openConnections() < bots_in + i + 1; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_EQ(arena.openConnections(), bots_in + i + 1) << "stranger " << i + 1;
    }
    LineClient over_the_cap(arena.port(), kTimeOut);
    EXPECT_EQ(over_the_cap.readLine(), "ERROR too many connections waiting to send NAME\n");
    EXPECT_TRUE(over_the_cap.waitForClose());
    gate.open();

    EXPECT_EQ(arena.finish(), 0) << arena.output() << arena.errors();
    const std::vector<nlohmann::json> replay = arena.replay();
    ASSERT_FALSE(replay.empty());
    const nlohmann::json& footer = replay.back();
    ASSERT_EQ(footer["type"], "footer");
    EXPECT_EQ(footer["end"], "tick limit");
    ASSERT_EQ(footer["ranks"].size(), 2u);
    std::vector<std::string> names;
    for (const nlohmann::json& player : footer["ranks"]) {
      names.push_back(player["name"]);
      EXPECT_NE(player["bot"], "") << player;
      EXPECT_GE(player["commands"], 3) << player;  // a state of every tick
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second"}));
    // Held to the end and then closed, never told to go.
    for (auto& stranger : strangers) EXPECT_EQ(stranger->readLine(), "");
    const std::string log = readFile((arena.runFolder() / "arena.log").string());
    const std::string cap = "refusing connections beyond the 3 ";
    const std::size_t at = log.find(cap);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(cap, at + 1), std::string::npos) << "logged once: " << log;
  }
}

int openDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count - 1;  // the iterator's own
}

// Whether this is the sanitizers' build, whose runtime keeps a heap of its
// own and needs descriptors of its own for its checks.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

TEST(ArenaServerTest, AcceptsAgainOnceDescriptorsAreFree) {
  if (kSanitized) {
    // With no descriptor left, the sanitizers' checks of virtual calls report
    // every object as broken.
    GTEST_SKIP() << "needs a process without sanitizers";
  }
  Options options = lockstepOptions("descriptors-out", 1, 1);
  options.join_timeout_ms = 600000;
  options.max_unnamed = 1000;
  RunningArena arena(options);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Room for a few more descriptors in this process, which the clients and
  // the arena share: the arena runs out while connections wait to be accepted.
  const std::string log = options.out + "/seed-5/arena.log";
  // Read through a descriptor opened now, as none is left for opening later.
  int log_fd = -1;
  for (int i = 0; i < 500 && log_fd < 0; ++i) {
    log_fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    if (log_fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(log_fd, 0);
  const auto logText = [log_fd] {
    std::string text;
    char chunk[4096];
    ssize_t n;
    for (off_t at = 0; (n = ::pread(log_fd, chunk, sizeof chunk, at)) > 0; at += n) {
      text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
  };
  // The clients' sockets are made first; then no descriptor is left in this
  // process, which the arena shares, and they connect.
  std::vector<int> idle;
  for (int i = 0; i < 12; ++i) idle.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(openDescriptors());
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(arena.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int fd : idle) {
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  bool ran_out = false;
  for (int i = 0; i < 500 && !ran_out; ++i) {
    ran_out = logText().find("cannot accept a connection") != std::string::npos;
    if (!ran_out) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ran_out) << logText();
  for (int fd : idle) ::close(fd);
  LineClient player(arena.port(), kTimeOut);
  join(player, "player");
  EXPECT_EQ(player.readLine(), "START\n");
  EXPECT_GT(playThrough({&player}), 0);
  EXPECT_EQ(arena.finish(), 0);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_NE(logText().find("accepting connections again"), std::string::npos);
  ::close(log_fd);
}

TEST(ArenaServerTest, ConnectionsThatEndedAreReleased) {
  Options options = lockstepOptions("released", 1, 1);
  options.join_timeout_ms = 600000;
  constexpr bool kHeapVisible = !kSanitized;
  RunningArena arena(options);
  const auto heapInUse = [] { return mallinfo2().uordblks; };
  const std::size_t before = heapInUse();
  for (int i = 0; i < 5000; ++i) {
    LineClient client(arena.port(), kTimeOut);
    ASSERT_TRUE(client.connected());
  }
  for (int i = 0; i < 1000 && arena.openConnections() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(arena.openConnections(), 0);
  const std::size_t after = heapInUse();
  if (kHeapVisible) {
    EXPECT_LT(after, before + (1u << 20)) << "bytes kept after 5000 connections";
  }
  LineClient player(arena.port(), kTimeOut);
  join(player, "last");
  EXPECT_EQ(player.readLine(), "START\n");
  EXPECT_GT(playThrough({&player}), 0);
  EXPECT_EQ(arena.finish(), 0);
}

// The connection that named itself and ended gives its place up: the
// order of the places held is the lobby desk's (lobby_desk_test.cpp).
TEST(ArenaServerTest, APlaceLeftBeforeTheStartIsFreeAgain) {
  Options options = lockstepOptions("free-place", 2, 1);
  RunningArena arena(options);
  {
    LineClient leaving(arena.port(), kTimeOut);
    join(leaving, "leaving");
  }
  for (int i = 0; i < 500 && arena.openConnections() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  LineClient first(arena.port(), kTimeOut);
  LineClient second(arena.port(), kTimeOut);
  join(first, "first");
  join(second, "second");
  EXPECT_EQ(first.readLine(), "START\n");
  EXPECT_EQ(second.readLine(), "START\n");
  EXPECT_GT(playThrough({&first, &second}), 0);
  EXPECT_EQ(arena.finish(), 0);
}

// No replay and no page are written, and the summary names none; what the
// results hold of such a game is the run report's (run_report_test.cpp).
TEST(ArenaServerTest, WithoutAReplayOnlyTheResultsAreWritten) {
  Options options = lockstepOptions("no-replay", 1, 2);
  options.keep_replay = false;
  RunningArena arena(options);
  LineClient player(arena.port(), kTimeOut);
  join(player, "player");
  EXPECT_EQ(player.readLine(), "START\n");
  EXPECT_EQ(playThrough({&player}), 2);
  EXPECT_EQ(arena.finish(), 0);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(options.out + "/seed-5")) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"arena.log", "summary.json"}));
  const nlohmann::json summary =
      nlohmann::json::parse(readFile(options.out + "/seed-5/summary.json"));
  EXPECT_EQ(summary["replay"], "");
}

TEST(ArenaServerTest, AGameStartsFromATickOfAReplay) {
  Options options = lockstepOptions("from-original", 2, 8);
  std::string replay_path;
  {
    RunningArena arena(options);
    LineClient first(arena.port(), kTimeOut);
    LineClient second(arena.port(), kTimeOut);
    join(first, "first");
    join(second, "second");
    EXPECT_EQ(first.readLine(), "START\n");
    EXPECT_EQ(second.readLine(), "START\n");
    EXPECT_EQ(playThrough({&first, &second}), 8);
    ASSERT_EQ(arena.finish(), 0);
    replay_path = arena.replayPathForTest();
  }
  Options again = lockstepOptions("from-5", 2, 8);
  again.has_seed = false;
  again.from = replay_path;
  again.from_tick = 5;
  RunningArena arena(again);
  LineClient first(arena.port(), kTimeOut);
  LineClient second(arena.port(), kTimeOut);
  join(first, "one");
  join(second, "two");
  EXPECT_EQ(first.readLine(), "START\n");
  EXPECT_EQ(second.readLine(), "START\n");
  // The first state is the world of tick 5, to the last digit.
  Simulation world = referenceWorld(options, 2);
  for (int tick = 0; tick < 5; ++tick) world.tick();
  first.send("GET_STATE\n");
  std::string state = first.readLine();
  state += first.readThrough("END_STATE\r");
  EXPECT_EQ(state, referenceState(world, 0));
  // Then those of ticks 6 and 7, as in the original game.
  EXPECT_EQ(playThrough({&first, &second}), 2);
  EXPECT_EQ(arena.finish(), 0);
  EXPECT_EQ(arena.replayPathForTest(), again.out + "/seed-5-from-5/replay-5.jsonl.gz");
  const std::vector<nlohmann::json> replay = arena.replay();
  ASSERT_GE(replay.size(), 2u);
  EXPECT_EQ(replay.front()["from"]["tick"], 5);
  EXPECT_EQ(replay.front()["seed"], 5);
  EXPECT_EQ(replay[1]["tick"], 5);
  EXPECT_EQ(replay.back()["ticks"], 8);
  // Reply times count from the game's first tick, 5.
  ReplayReader reader;
  std::string error;
  ASSERT_TRUE(reader.open(arena.replayPathForTest(), &error)) << error;
  ASSERT_FALSE(reader.bots().empty());
  EXPECT_EQ(reader.bots()[0]["first_tick"], 5);

  struct Case {
    const char* name;
    std::string from;
    int tick;
    int wait;
    const char* error;
  };
  const Case cases[] = {
      {"no such replay", again.out + "/none.jsonl.gz", 3, 2,
       "arena: cannot start from tick 3 of "},
      {"a tick the replay does not hold", replay_path, 9, 2,
       "tick 9 is out of the replay's range: it holds ticks 0 to 8"},
      {"fewer players than the replay's", replay_path, 3, 1,
       "is a game of 2 players: give as many with --bot and --wait, not 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options refused = lockstepOptions("from-refused", c.wait, 8);
    refused.from = c.from;
    refused.from_tick = c.tick;
    RunningArena failing(refused);
    EXPECT_EQ(failing.finish(), 2);
    EXPECT_NE(failing.errors().find(c.error), std::string::npos) << failing.errors();
    EXPECT_EQ(failing.output(), "");
  }
}

TEST(ArenaServerTest, ErrorsGoToStandardError) {
  const std::string file = freshFolder("not-a-folder");
  std::ofstream(file) << "a file where the runs would go\n";
  struct Case {
    const char* name;
    std::string out;
    int wait;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"--out under a file", file + "/runs", 1, 1, "arena: cannot make "},
      {"no players", freshFolder("no-players"), 0, 2, "arena: no players"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options = lockstepOptions("errors", c.wait, 1);
    options.out = c.out;
    RunningArena arena(options);
    EXPECT_EQ(arena.finish(), c.status);
    EXPECT_EQ(arena.errors().rfind(c.error, 0), 0u) << arena.errors();
    EXPECT_EQ(arena.output(), "");
  }
}

// A disk that fills, as /dev/full stands for it: the game's results cannot
// be kept, and the arena says so and fails.
TEST(ArenaServerTest, ResultsThatCannotBeWrittenFailTheGame) {
  for (const char* file : {"summary.json", "replay-5.jsonl.gz"}) {
    SCOPED_TRACE(file);
    Options options = lockstepOptions(std::string("full-") + file, 1, 2);
    const std::filesystem::path run = std::filesystem::path(options.out) / "seed-5";
    std::filesystem::create_directories(run);
    std::filesystem::create_symlink("/dev/full", run / file);
    RunningArena arena(options);
    LineClient player(arena.port(), kTimeOut);
    join(player, "player");
    EXPECT_EQ(arena.finish(), 1);
    EXPECT_NE(arena.errors().find("arena: cannot write " + (run / file).string()),
              std::string::npos)
        << arena.errors();
  }
}

}  // namespace
}  // namespace arena
