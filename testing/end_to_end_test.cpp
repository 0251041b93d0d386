// The built player against a scripted game server on port 1986: its whole
// standard output, every byte it sends, its exit status and its pace.
//
// Flags after GoogleTest's own: --player=PATH runs another build of the player
// (default: the one built beside this test), --runner=PROGRAM starts it
// through PROGRAM (such as wine), --platform=windows expects the Windows
// error numbers and console line ends.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "testing/player_process.h"
#include "testing/scripted_server.h"
#include "testing/served_game.h"

namespace kelvanor {
namespace testing_support {
namespace {

// Filled by main before the tests run and only read by them. An empty runner means the player is
// started directly.
struct Settings {
  std::string player = KELVANOR_PLAYER_PATH;
  std::string runner;
  bool windows = false;
};
Settings g_settings;

constexpr std::uint16_t kPort = 1986;
// Generous, since a player under wine may take seconds to start.
constexpr std::chrono::milliseconds kTimeOut{60000};

std::vector<std::string> playerCommand() {
  std::vector<std::string> command;
  // The runner has to come first, as the program to start, with the player's path as its argument.
  // An empty one is left out, or it would stand as the program's name.
  if (!g_settings.runner.empty()) command.push_back(g_settings.runner);
  command.push_back(g_settings.player);
  return command;
}

// A Windows console program writes CR LF for every line feed.
std::string consoleText(std::string output) {
  if (!g_settings.windows) return output;
  std::string text;
  for (std::size_t i = 0; i < output.size(); ++i) {
    // Only a carriage return directly before a line feed is dropped; one standing alone is kept,
    // so that a stray one in the player's output still fails the comparison.
    if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n') continue;
    text += output[i];
  }
  return text;
}

// The number is the system's code for a refused connection: 10061 from Winsock, 111 from Linux. It
// follows the platform the player was built for, which under a runner differs from the one this
// test runs on.
std::string refusedLine() {
  return std::string("\nCall to connect() returned error ") +
         (g_settings.windows ? "10061" : "111") + "!\n";
}

void expectCleanExit(const PlayerRun& run) {
  EXPECT_FALSE(run.timed_out) << "the player did not end";
  EXPECT_TRUE(run.exited) << "the player was killed by signal " << run.signal;
  EXPECT_EQ(run.status, 0);
}

// A script built turn by turn, remembering which expected bytes are the
// state requests so that their arrival times can be checked.
class Game {
 public:
  Game& then(Step step) {
    // Counts the expect steps so far, which is also the index the next one will have among the
    // served game's expect times.
    if (step.kind == Step::EXPECT) ++expects_;
    steps_.push_back(std::move(step));
    return *this;
  }
  Game& turn(const std::string& state, const std::string& wind = "") {
    // Must be noted before the request is added, while the count is still its index. After the
    // introduction's NAME as 0, a first turn with a WIND notes 1 and the second turn notes 3.
    request_indexes_.push_back(expects_);
    then(expect("GET_STATE\n")).then(send(state));
    if (!wind.empty()) then(expect(wind)).then(send("OK\n"));
    return *this;
  }
  const std::vector<Step>& steps() const { return steps_; }
  const std::vector<std::size_t>& requestIndexes() const { return request_indexes_; }

 private:
  std::vector<Step> steps_;
  std::vector<std::size_t> request_indexes_;
  std::size_t expects_ = 0;
};

struct Played {
  PlayerRun run;
  std::string received;
  std::string failure;
  std::vector<ScriptedServer::Clock::time_point> request_times;
};

Played play(const Game& game) {
  Played played;
  const ServedGame served = serveGame(kPort, game.steps(), playerCommand(), kTimeOut);
  played.run = served.run;
  played.received = served.received;
  played.failure = served.failure;
  for (std::size_t index : game.requestIndexes()) {
    // A game that broke off early has fewer arrival times than requests in the script. Those not
    // reached are left out, so request_times can be shorter than the number of turns.
    if (index < served.expect_times.size()) {
      played.request_times.push_back(served.expect_times[index]);
    }
  }
  return played;
}

// `own` is the index, from 0, of the player's cloud in `clouds`. Lines end in CR LF; a state with
// line feeds alone is a case of its own below, after which the player sends nothing more.
std::string state(int number, int own, const std::vector<std::string>& clouds) {
  std::string text =
      "BEGIN_STATE " + std::to_string(number) + "\r\nYOU " + std::to_string(own) + "\r\n";
  for (const std::string& cloud : clouds) text += cloud + "\r\n";
  return text + "END_STATE\r\n";
}

TEST(EndToEndTest, NoServerPrintsTheConnectErrorAndExitsZero) {
  // Make sure nothing listens: take the port and give it back.
  {
    ScriptedServer probe(kPort, {}, kTimeOut);
    // Stops the test here if another process holds the port, since the player could then reach
    // that process instead of being refused.
    ASSERT_TRUE(probe.bound()) << probe.error();
  }
  const PlayerRun run = runPlayer(playerCommand(), kTimeOut);
  expectCleanExit(run);
  EXPECT_EQ(consoleText(run.output), refusedLine());
}

// The own cloud changes its place from turn to turn, so the YOU index has to be followed. In the
// second turn the cloud at 6 0 scores 45 and the other 40, so the wind goes to the first. In the
// last, the cloud at 1 1 has t = 0 and the least score, which leaves the other thunderstorm as
// target.
TEST(EndToEndTest, PlaysAWholeGame) {
  const std::string own = "THUNDERSTORM 0 0 0 0 200";
  Game game;
  game.then(expect("NAME kelvanor\n"))
      .then(send("WELCOME kelvanor\nSTART\r\nstart\nSTART\n"))
      .turn(state(1, 0, {own, "RAINCLOUD 30 40 0 0 100"}), "WIND 12 16\n")
      .turn(state(2, 1, {"RAINCLOUD 6 0 8 0 100", own, "RAINCLOUD 30 40 0 0 80"}), "WIND 27 0\n")
      .turn(state(3, 0, {own, "RAINCLOUD 30 40 0 0 80"}))  // scores 40: no command
      .turn(state(4, 2, {"RAINCLOUD 1 1 0 0 100", "THUNDERSTORM 2 0 -15 0 100", own}), "WIND 5 0\n")
      .then(expect("GET_STATE\n"))
      .then(send("GAME OVER\n"))
      .then(close());
  const Played played = play(game);
  expectCleanExit(played.run);
  EXPECT_EQ(played.failure, "");
  EXPECT_EQ(consoleText(played.run.output), "Socket connected\nWELCOME kelvanor\n");
  EXPECT_EQ(played.received,
            "NAME kelvanor\nGET_STATE\nWIND 12 16\nGET_STATE\nWIND 27 0\nGET_STATE\n"
            "GET_STATE\nWIND 5 0\nGET_STATE\n");
  // Four turns give four times; the last GET_STATE is added with then() and is not timed. The loop
  // compares neighbours, so a missing time has to stop the test first.
  ASSERT_EQ(played.request_times.size(), 4u);
  for (std::size_t i = 1; i < played.request_times.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(played.request_times[i] - played.request_times[i - 1],
              std::chrono::milliseconds(100));
  }
}

TEST(EndToEndTest, EndsCleanlyWhereverTheServerLetsGo) {
  struct Case {
    const char* name;
    std::vector<Step> tail;  // what follows the introduction
    std::string output;
    std::string received;
  };
  const std::string one_state =
      state(1, 0, {"THUNDERSTORM 0 0 0 0 200", "RAINCLOUD 30 40 0 0 100"});
  // After a plain close the player may still send one GET_STATE before it notices the end, and the
  // expected bytes include it. After a reset nothing more arrives. The wait before each reset
  // gives the player time to read what was sent, as a reset can discard unread data.
  const Case cases[] = {
      {"closed before the start",
       {send("WELCOME\n"), close()},
       "Socket connected\nWELCOME\n",
       "NAME kelvanor\nGET_STATE\n"},
      {"empty line before the start",
       {send("WELCOME\n\n"), close()},
       "Socket connected\nWELCOME\n",
       "NAME kelvanor\nGET_STATE\n"},
      {"reset before the start",
       {send("WELCOME\n"), wait(50), reset()},
       "Socket connected\nWELCOME\n",
       "NAME kelvanor\n"},
      {"closed after a state, before the reply to WIND",
       {send("START\n"), expect("GET_STATE\n"), send(one_state), expect("WIND 12 16\n"), close()},
       "Socket connected\nSTART\n",
       "NAME kelvanor\nGET_STATE\nWIND 12 16\nGET_STATE\n"},
      {"reset in the middle of a state",
       {send("START\n"), expect("GET_STATE\n"), send("BEGIN_STATE 1\r\nYOU 0\r\nRAINCLO"), wait(50),
        reset()},
       "Socket connected\nSTART\n",
       "NAME kelvanor\nGET_STATE\n"},
      {"a state of line feeds alone",
       {send("START\n"), expect("GET_STATE\n"),
        send("BEGIN_STATE 1\nYOU 0\nTHUNDERSTORM 0 0 0 0 200\nEND_STATE\n"), close()},
       "Socket connected\nSTART\n",
       "NAME kelvanor\nGET_STATE\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game game;
    game.then(expect("NAME kelvanor\n"));
    // The steps are copied into a fresh Game, as the cases are const. No turn() is used, so these
    // games record no request times.
    for (const Step& step : c.tail) game.then(step);
    const Played played = play(game);
    expectCleanExit(played.run);
    EXPECT_EQ(played.failure, "");
    EXPECT_EQ(consoleText(played.run.output), c.output);
    EXPECT_EQ(played.received, c.received);
  }
}

}  // namespace
}  // namespace testing_support
}  // namespace kelvanor

int main(int argc, char** argv) {
  // Has to run before the loop: it removes GoogleTest's own flags from argv, and whatever it
  // leaves is taken below as a flag of this program.
  testing::InitGoogleTest(&argc, argv);
  using kelvanor::testing_support::g_settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--player=", 0) == 0) {
      // 9 is the length of "--player=", and "--runner=" is just as long.
      g_settings.player = arg.substr(9);
    } else if (arg.rfind("--runner=", 0) == 0) {
      g_settings.runner = arg.substr(9);
    } else if (arg == "--platform=windows") {
      g_settings.windows = true;
    } else {
      // Ends with status 2 before any test runs, so a mistyped flag cannot pass for a run against
      // the default player.
      std::fprintf(stderr, "unknown flag %s\n", arg.c_str());
      return 2;
    }
  }
  return RUN_ALL_TESTS();
}
