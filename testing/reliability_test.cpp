// The built player under faults, hostile input, odd delivery, floods, stalls
// and a long game, against the scripted game server on port 1986. Each test
// prints its figures in one line.

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/player_process.h"
#include "testing/scripted_server.h"
#include "testing/served_game.h"

namespace kelvanor {
namespace testing_support {
namespace {

using std::chrono::milliseconds;

// The player's command line names no port, so this number has to match the one the player connects
// to by itself.
constexpr std::uint16_t kPort = 1986;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__. The inner
// test has its own #if because a compiler without __has_feature could not parse it next to the
// defined() check.
#define KELVANOR_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(KELVANOR_SANITIZED)
// Switches off the memory limits in FloodTest and SoakTest; their figures are still printed.
constexpr bool kPlainBuild = false;
#else
// The player is built as this test is: without a sanitizer's allocator, its
// memory figures mean what they say.
constexpr bool kPlainBuild = true;
#endif
// SoakTest lets the player run longer than this, since its turns alone can take more than a
// minute.
constexpr milliseconds kTimeOut{60000};

std::vector<std::string> playerCommand() { return {KELVANOR_PLAYER_PATH}; }

// Builds one state message. `own` is a zero-based index into `clouds` and goes out unchecked, so
// that BoundaryTest can send -1 or one past the last. `line_end` applies to every line but
// END_STATE, which keeps its CR LF: the player does not act on a state whose END_STATE lacks the
// CR.
std::string state(int number, int own, const std::vector<std::string>& clouds,
                  const char* line_end = "\r\n") {
  std::string text =
      "BEGIN_STATE " + std::to_string(number) + line_end + "YOU " + std::to_string(own) + line_end;
  for (const std::string& cloud : clouds) text += cloud + line_end;
  return text + "END_STATE\r\n";
}

// The player's own cloud, at the origin, so that the first two numbers of another cloud are also
// its offset. For a cloud at 30 40 the expected WIND 12 16 points the same way with length 20: 20
// * 30 / 50 = 12 and 20 * 40 / 50 = 16.
const std::string kOwn = "THUNDERSTORM 0 0 0 0 200";

// What the server of a three-turn game sends after the NAME line, in order:
// the welcome, the start, and each state with the reply to its WIND.
const std::string kGameBytes = "WELCOME\nSTART\n" + state(1, 0, {kOwn, "RAINCLOUD 30 40 0 0 100"}) +
                               "OK\n" + state(2, 1, {"RAINCLOUD 6 0 8 0 100", kOwn}) + "OK\n" +
                               state(3, 0, {kOwn, "RAINCLOUD 30 40 0 0 80"}) + "OVER\n";
// Three states draw four GET_STATE. The third state's cloud, at vapour 80, draws no WIND, so the
// next request follows at once and OVER is the reply to it.
const std::string kGameSent =
    "NAME kelvanor\nGET_STATE\nWIND 12 16\nGET_STATE\nWIND 27 0\nGET_STATE\nGET_STATE\n";

struct Played {
  PlayerRun run;
  std::string received;
  ScriptedServer::Clock::time_point closed;
  std::string failure;
};

// Runs the player against `steps`, which follow its NAME line.
Played play(std::vector<Step> steps) {
  // `steps` is the function's own copy, so the insert leaves a caller's vector, such as a row of
  // FloodTest, as it was.
  steps.insert(steps.begin(), expect("NAME kelvanor\n"));
  const ServedGame served = serveGame(kPort, std::move(steps), playerCommand(), kTimeOut);
  // Filled by position: the order has to follow the fields of Played.
  return {served.run, served.received, served.closed, served.failure};
}

// A player that was killed by a signal, ran out of time or never started leaves `exited` false, so
// each of these fails here as a non-zero status does.
bool cleanExit(const PlayerRun& run) { return !run.timed_out && run.exited && run.status == 0; }

// Counts whole request lines only; the line feed is part of the match, so a request cut short is
// left out. kGameSent gives 4.
int requestsIn(const std::string& received) {
  int count = 0;
  for (std::size_t at = received.find("GET_STATE\n"); at != std::string::npos;
       at = received.find("GET_STATE\n", at + 1)) {
    ++count;
  }
  return count;
}

// Negative when `to` comes first, as when the player ends before the server closes; the upper
// limits in the tests accept that.
double millisBetween(ScriptedServer::Clock::time_point from, ScriptedServer::Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

TEST(FaultSweepTest, EveryCutOfARecordedGame) {
  int runs = 0;
  int failures = 0;
  auto check = [&](const std::string& what, const Played& played) {
    ++runs;
    // Every complete turn ends with a pause; past those the player must see
    // the close at once.
    const int turns = std::max(0, requestsIn(played.received) - 1);
    const double after_close = millisBetween(played.closed, played.run.ended);
    // The first request comes before any turn, hence the minus one above, and max() covers a
    // player that sent none. With all four requests of the full game there are 3 turns, so the
    // limit is 3 * 100 + 1000 = 1300 ms.
    const bool ok = cleanExit(played.run) && after_close <= turns * 100.0 + 1000.0;
    if (!ok) {
      ++failures;
      ADD_FAILURE() << what << ": exit " << played.run.status << ", signal " << played.run.signal
                    << ", ended " << after_close << " ms after the close";
    }
  };
  // Both ends are included: k = 0 closes before a single byte is sent, and k = size() closes after
  // the whole game. The 274 bytes make 275 cuts, each run once with FIN and once with RST.
  for (std::size_t k = 0; k <= kGameBytes.size(); ++k) {
    const std::string prefix = kGameBytes.substr(0, k);
    check("FIN after " + std::to_string(k) + " bytes", play({send(prefix), close()}));
    // The 5 ms let the bytes reach the player first, since a reset can discard data that is still
    // queued for reading.
    check("RST after " + std::to_string(k) + " bytes", play({send(prefix), wait(5), reset()}));
  }
  // Closed right after a state, before the player's WIND arrives.
  const std::vector<std::string> states = {state(1, 0, {kOwn, "RAINCLOUD 30 40 0 0 100"}),
                                           state(2, 1, {"RAINCLOUD 6 0 8 0 100", kOwn})};
  // `cut` is the index of the last state sent. Turns before it are played out in full; for cut = 1
  // the player gets state 1, sends WIND 12 16, is told OK, asks again and gets state 2.
  for (std::size_t cut = 0; cut < states.size(); ++cut) {
    std::vector<Step> steps = {send("WELCOME\nSTART\n")};
    for (std::size_t turn = 0; turn <= cut; ++turn) {
      steps.push_back(expect("GET_STATE\n"));
      steps.push_back(send(states[turn]));
      if (turn < cut) {
        steps.push_back(expect(turn == 0 ? "WIND 12 16\n" : "WIND 27 0\n"));
        steps.push_back(send("OK\n"));
      }
    }
    // Nothing waits for the last WIND, so the player may write to a connection that is already
    // gone. By default that can raise SIGPIPE, and cleanExit rejects a player ended by a signal.
    steps.push_back(close());
    check("close after state " + std::to_string(cut + 1), play(steps));
  }
  std::cout << "fault sweep: " << runs << " runs, " << failures << " failures" << std::endl;
}

TEST(BoundaryTest, EveryRowEndsAsTheLineRulesSay) {
  struct Row {
    const char* name;
    std::string server;  // sent after the NAME line, then the server closes
    // What follows the "Socket connected" line, which the check puts in front.
    std::string output;
    std::string sent;  // everything the player sent
  };
  // One request and no WIND. The player sends this request even when START never came, as the line
  // floods in FloodTest show, so these bytes alone do not prove that START was recognised.
  const std::string played_nothing = "NAME kelvanor\nGET_STATE\n";
  auto line = [](std::size_t length) { return std::string(length, 'a'); };
  // Left open after the own cloud, so that a row can add its cloud line and END_STATE. Its first 6
  // characters are "START\n", which one row takes by itself.
  const std::string header = "START\nBEGIN_STATE 1\r\nYOU 0\r\n" + kOwn + "\r\n";
  // Puts one cloud beside the own one, so a WIND can only be meant for that cloud. `reply` is sent
  // whether or not the player sends a WIND.
  auto target = [&](const std::string& cloud, const std::string& reply = "OK\n") {
    return header + cloud + "\r\nEND_STATE\r\n" + reply;
  };
  // A line keeps at most 255 characters. One whose first byte lies outside 0x20 to 0x7A comes out
  // as a bare line feed, so the rows try both sides of each end. The literals with \x are split
  // because a hex escape would take the following A as another digit. The NUL row gives its
  // length, 12, since the string would otherwise stop at the NUL. The lowest state number is
  // written as a subtraction because 2147483648 does not fit an int.
  const Row rows[] = {
      {"first reply of 254", line(254) + "\nSTART\n", line(254) + "\n", played_nothing},
      {"first reply of 255", line(255) + "\nSTART\n", line(255) + "\n", played_nothing},
      // The 256th character is dropped; the line feed then starts a line.
      {"first reply of 256", line(256) + "\nSTART\n", line(255) + "\n", played_nothing},
      {"first reply of 257", line(257) + "\nSTART\n", line(255) + "\n", played_nothing},
      {"first reply of 300", line(300) + "\nSTART\n", line(255) + "\n", played_nothing},
      {"first byte 0x1F",
       "\x1f"
       "A\nSTART\n",
       "\n", played_nothing},
      {"first byte 0x20", " A\nSTART\n", " A\n", played_nothing},
      {"first byte 0x7A", "zA\nSTART\n", "zA\n", played_nothing},
      {"first byte 0x7B", "{A\nSTART\n", "\n", played_nothing},
      {"first byte 0x80",
       "\x80"
       "A\nSTART\n",
       "\n", played_nothing},
      {"first byte 0xFF",
       "\xff"
       "A\nSTART\n",
       "\n", played_nothing},
      {"NUL inside a line", std::string("AB\0CD\nSTART\n", 12), "AB\n", played_nothing},
      {"first reply ended by CR LF", "HI\r\nSTART\n", "HI\r\n", played_nothing},
      {"START ended by CR LF", "HI\nSTART\r\n", "HI\n", played_nothing},
      {"header word ended by CR LF", "HI\nSTART\nBEGIN_STATE\r\n", "HI\n", played_nothing},
      {"YOU word ended by CR LF", "HI\nSTART\nBEGIN_STATE 1\nYOU\r\n", "HI\n", played_nothing},
      {"state of line feeds alone",
       "HI\n" + header.substr(0, 6) + state(1, 0, {kOwn, "RAINCLOUD 30 40 0 0 100"}, "\n"), "HI\n",
       "NAME kelvanor\nGET_STATE\nWIND 12 16\nGET_STATE\n"},
      {"END_STATE without CR", "HI\n" + header + "RAINCLOUD 30 40 0 0 100\r\nEND_STATE\n", "HI\n",
       played_nothing},
      {"WIND reply ended by CR LF", "HI\n" + target("RAINCLOUD 30 40 0 0 100", "OK\r\n"), "HI\n",
       "NAME kelvanor\nGET_STATE\nWIND 12 16\nGET_STATE\n"},
      // Distances beyond the 32-bit range halve to -1073741824.
      {"x of 2147483648", "HI\n" + target("RAINCLOUD 2147483648 0 0 0 100"), "HI\n",
       "NAME kelvanor\nGET_STATE\nWIND -20 0\nGET_STATE\n"},
      {"x of -2147483648", "HI\n" + target("RAINCLOUD -2147483648 0 0 0 100"), "HI\n",
       "NAME kelvanor\nGET_STATE\nWIND 20 0\nGET_STATE\n"},
      {"x of 1e39", "HI\n" + target("RAINCLOUD 1e39 0 0 0 100"), "HI\n",
       "NAME kelvanor\nGET_STATE\nGET_STATE\n"},
      // No line holds 400 digits: the cut after 255 characters makes the
      // rest of the number a line of its own, which is no cloud line.
      {"x of 400 digits", "HI\n" + target("RAINCLOUD " + std::string(400, '9') + " 0 0 0 100"),
       "HI\n", played_nothing},
      {"x of 240 digits", "HI\n" + target("RAINCLOUD " + std::string(240, '9')), "HI\n",
       "NAME kelvanor\nGET_STATE\nGET_STATE\n"},
      {"x of nan", "HI\n" + target("RAINCLOUD nan 0 0 0 100"), "HI\n",
       "NAME kelvanor\nGET_STATE\nGET_STATE\n"},
      {"vapour of inf", "HI\n" + target("RAINCLOUD 30 40 0 0 inf"), "HI\n",
       "NAME kelvanor\nGET_STATE\nGET_STATE\n"},
      {"state number -2147483648",
       "HI\nSTART\n" + state(-2147483647 - 1, 0, {kOwn, "RAINCLOUD 30 40 0 0 100"}) + "OK\n",
       "HI\n", "NAME kelvanor\nGET_STATE\nWIND 12 16\nGET_STATE\n"},
      {"own index -1", "HI\nSTART\n" + state(1, -1, {kOwn}), "HI\n", played_nothing},
      {"own index one past the last", "HI\nSTART\n" + state(1, 1, {kOwn}), "HI\n", played_nothing},
      {"own index 2147483647", "HI\nSTART\n" + state(1, 2147483647, {kOwn}), "HI\n",
       played_nothing},
      {"no cloud lines", "HI\nSTART\n" + state(1, 0, {}), "HI\n", played_nothing},
  };
  int failures = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Played played = play({send(row.server), close()});
    // Joins the three checks so that a row counts as one failure; the expectations below then show
    // which part differed.
    const bool ok = cleanExit(played.run) &&
                    played.run.output == "Socket connected\n" + row.output &&
                    played.received == row.sent;
    if (!ok) ++failures;
    EXPECT_TRUE(cleanExit(played.run)) << "signal " << played.run.signal;
    EXPECT_EQ(played.run.output, "Socket connected\n" + row.output);
    EXPECT_EQ(played.received, row.sent);
  }
  std::cout << "boundary table: " << std::size(rows) << " rows, " << failures << " failures"
            << std::endl;
}

// TCP keeps no message boundaries, so the player has to put lines together from whatever pieces
// arrive. The same bytes must give the same output and the same requests however they are cut.
TEST(DeliveryTest, EveryShapeGivesTheSameGame) {
  struct Shape {
    const char* name;
    Step step;
  };
  const Shape shapes[] = {
      {"all at once", send(kGameBytes)},
      {"one byte per segment, 1 ms apart", sendInSegments(kGameBytes, 1, 1)},
      {"random segments of 1 to 64 bytes", sendInSegments(kGameBytes, 64, 1, 1986)},
  };
  std::ostringstream figures;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const Played played = play({shape.step, close()});
    EXPECT_TRUE(cleanExit(played.run));
    EXPECT_EQ(played.run.output, "Socket connected\nWELCOME\n");
    EXPECT_EQ(played.received, kGameSent);
    // tellp() is 0 while the stream is empty, which keeps the separator away from the first entry.
    figures << (figures.tellp() > 0 ? "; " : "") << shape.name << ": "
            << (played.received == kGameSent ? "identical" : "DIFFERENT");
  }
  std::cout << "delivery shapes: " << figures.str() << std::endl;
}

TEST(FloodTest, FloodsEndAsTheRulesSayInBoundedMemory) {
  const std::size_t mb = 1 << 20;
  struct Flood {
    const char* name;
    std::vector<Step> steps;
    std::string output;
    std::string sent;
  };
  // The flood holds no line feed, so only the close ends that line.
  auto lineFlood = [&](std::size_t size) {
    return std::vector<Step>{send("WELCOME\n" + std::string(size, 'x')), close()};
  };
  std::string big_state = "BEGIN_STATE 1\r\nYOU 0\r\n" + kOwn + "\r\n";
  // Falling vapour that never qualifies keeps both ordered inserts at the front.
  for (int i = 0; i < 100000; ++i) {
    // The vapour falls from 1000000 to 900001, far above the own cloud's 200, and the expected
    // bytes hold no WIND. The whole state comes to nearly 3 MB.
    big_state += "RAINCLOUD 30 40 0 0 " + std::to_string(1000000 - i) + "\r\n";
  }
  big_state += "END_STATE\r\n";
  // The first two rows must stay the small and the large flood, because the memory check takes
  // them by position. Rows that flood a state wait for GET_STATE first, so that the flood does not
  // land in the start wait. The ~ is 0x7E, above the last byte that may begin a line, so that
  // flood prints an empty line.
  const Flood floods[] = {
      {"1 MB line in the start wait", lineFlood(mb), "WELCOME\n", "NAME kelvanor\nGET_STATE\n"},
      {"10 MB line in the start wait", lineFlood(10 * mb), "WELCOME\n",
       "NAME kelvanor\nGET_STATE\n"},
      {"10 MB line for a state",
       {send("WELCOME\nSTART\n"), expect("GET_STATE\n"), send(std::string(10 * mb, 'x')), close()},
       "WELCOME\n",
       "NAME kelvanor\nGET_STATE\n"},
      {"10 MB of ~",
       {send(std::string(10 * mb, '~')), close()},
       "\n",
       "NAME kelvanor\nGET_STATE\n"},
      {"a state of 100000 clouds",
       {send("WELCOME\nSTART\n"), expect("GET_STATE\n"), send(big_state), close()},
       "WELCOME\n",
       "NAME kelvanor\nGET_STATE\nGET_STATE\n"},
  };
  std::ostringstream figures;
  long rss_small = 0;
  long rss_large = 0;
  for (const Flood& flood : floods) {
    SCOPED_TRACE(flood.name);
    const Played played = play(flood.steps);
    EXPECT_TRUE(cleanExit(played.run)) << "signal " << played.run.signal;
    EXPECT_EQ(played.run.output, "Socket connected\n" + flood.output);
    EXPECT_EQ(played.received, flood.sent);
    figures << (figures.tellp() > 0 ? "; " : "") << flood.name << " peak " << played.run.max_rss_kb
            << " KB";
    // Compares pointers, not text. That is enough, as `flood` refers to the array's own element
    // and no two names are alike.
    if (flood.name == floods[0].name) rss_small = played.run.max_rss_kb;
    if (flood.name == floods[1].name) rss_large = played.run.max_rss_kb;
  }
  // Ten times the flood, not ten times the memory: the reader keeps one line.
  // (A sanitizer's quarantine keeps freed lines, so only plain builds tell.)
  if (kPlainBuild) {
    // The second flood is 9 MB larger, so a reader that stored it would go far past this 1 MB.
    EXPECT_LT(rss_large - rss_small, 1024) << "peak grew from " << rss_small << " to " << rss_large;
  }
  std::cout << "floods: " << figures.str() << std::endl;
}

// CPU time the process has run, from the scheduler's own count.
double cpuMillisOf(int pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  // Stays -1 when the file cannot be opened; the result is then below zero, which StallTest's
  // check of `cpu_before` catches.
  double nanoseconds = -1;
  schedstat >> nanoseconds;
  return nanoseconds / 1e6;
}

TEST(StallTest, WaitsWithoutSpinningAndEndsAtTheClose) {
  struct Stall {
    const char* name;
    std::string before;
    std::string output;
  };
  const Stall stalls[] = {
      {"before START", "WELCOME\n", "WELCOME\n"},
      {"in the middle of a line", "WELCOME\nSTART\nBEGIN_ST", "WELCOME\n"},
      {"in the middle of a state", "WELCOME\nSTART\nBEGIN_STATE 1\r\nYOU 0\r\n", "WELCOME\n"},
  };
  std::ostringstream figures;
  for (const Stall& stall : stalls) {
    SCOPED_TRACE(stall.name);
    // The server's script reads this while the test's thread is still to set it, hence the atomic.
    std::atomic<int> pid{-1};
    double cpu_before = 0, cpu_after = 0;
    // The server is started before the player, so that there is something to connect to. The first
    // 100 ms let the player finish its start and settle into waiting; only the 2000 ms between the
    // two calls are measured.
    ScriptedServer server(kPort,
                          {expect("NAME kelvanor\n"), send(stall.before), wait(100),
                           call([&] { cpu_before = cpuMillisOf(pid); }), wait(2000),
                           call([&] { cpu_after = cpuMillisOf(pid); }), close()},
                          kTimeOut);
    ASSERT_TRUE(server.bound()) << server.error();
    server.start();
    PlayerProcess player(playerCommand());
    pid = player.pid();
    const PlayerRun run = player.wait(kTimeOut);
    server.finish();
    const double waiting = cpu_after - cpu_before;
    const double after_close = millisBetween(server.closeTime(), run.ended);
    EXPECT_TRUE(cleanExit(run));
    EXPECT_EQ(run.output, "Socket connected\n" + stall.output);
    EXPECT_GE(cpu_before, 0);
    // 20 ms in 2 s is one percent of a CPU; a busy loop would use nearly all of it.
    EXPECT_LT(waiting, 20.0) << "the player spun while it waited";
    // No turn was completed, so no pause between turns is allowed for here.
    EXPECT_LT(after_close, 1000.0);
    figures << (figures.tellp() > 0 ? "; " : "") << stall.name << ": " << waiting
            << " ms CPU while waiting, exit " << after_close << " ms after the close";
  }
  std::cout << "stalls of 2 s: " << figures.str() << std::endl;
}

// A value of -1 means that the figure could not be read.
struct Footprint {
  long heap_kb = -1;
  int descriptors = -1;
};

// The size of the player's brk heap and its count of open descriptors.
Footprint footprintOf(int pid) {
  Footprint footprint;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("[heap]") == std::string::npos) continue;
    unsigned long start = 0, end = 0;
    // The addresses are hexadecimal: a range of 0x21000 bytes is 135168, or 132 KB.
    if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2) {
      footprint.heap_kb = static_cast<long>((end - start) / 1024);
    }
  }
  if (DIR* fds = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    // Counting starts from 0 only once the directory is open. The entries "." and ".." are
    // skipped, and the descriptor opendir() uses belongs to the test, not to the player.
    footprint.descriptors = 0;
    while (dirent* entry = ::readdir(fds)) footprint.descriptors += entry->d_name[0] != '.';
    ::closedir(fds);
  }
  return footprint;
}

TEST(SoakTest, AThousandTurnsInConstantMemory) {
  // The same state is sent every turn, number included, so any growth comes from the count of
  // turns and not from the data. The expected WIND 25 0 points at the cloud at 5 0, not the one at
  // 30 40.
  const std::string turn = state(
      1, 0,
      {kOwn, "RAINCLOUD 30 40 0 0 100", "RAINCLOUD 5 0 0 0 110", "THUNDERSTORM 300 -20 3 4 190"});
  std::atomic<int> pid{-1};
  Footprint at_100, at_1000;
  std::vector<Step> steps = {expect("NAME kelvanor\n"), send("WELCOME\nSTART\n")};
  for (int n = 1; n <= 1000; ++n) {
    steps.push_back(expect("GET_STATE\n"));
    // Measured after the request and before the reply, so the player is waiting at the same point
    // of its turn both times. Turn 100 is the base, which leaves out what is allocated while the
    // game gets going.
    if (n == 100) steps.push_back(call([&] { at_100 = footprintOf(pid); }));
    if (n == 1000) steps.push_back(call([&] { at_1000 = footprintOf(pid); }));
    steps.push_back(send(turn));
    steps.push_back(expect("WIND 25 0\n"));
    steps.push_back(send("OK\n"));
  }
  steps.push_back(expect("GET_STATE\n"));
  steps.push_back(close());

  ScriptedServer server(kPort, std::move(steps), kTimeOut);
  ASSERT_TRUE(server.bound()) << server.error();
  server.start();
  PlayerProcess player(playerCommand());
  pid = player.pid();
  // At the 100 ms a turn that FaultSweepTest allows for pauses, 1000 turns take up to 100 s, more
  // than kTimeOut.
  const PlayerRun run = player.wait(std::chrono::minutes(5));
  server.finish();
  EXPECT_TRUE(cleanExit(run));
  EXPECT_EQ(server.failure(), "");
  if (kPlainBuild) {
    ASSERT_GE(at_100.heap_kb, 0) << "no heap seen at turn 100";
    // Over 900 turns 64 KB is about 73 bytes a turn, so even a small leak in each turn goes past
    // it.
    EXPECT_LE(at_1000.heap_kb - at_100.heap_kb, 64);
  }
  EXPECT_EQ(at_1000.descriptors, at_100.descriptors);
  std::cout << "soak: 1000 turns, heap " << at_100.heap_kb << " KB at turn 100 and "
            << at_1000.heap_kb << " KB at turn 1000, descriptors " << at_100.descriptors << " and "
            << at_1000.descriptors << std::endl;
}

}  // namespace
}  // namespace testing_support
}  // namespace kelvanor
