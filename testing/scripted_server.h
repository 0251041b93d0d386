// A game server for tests: listens on a loopback port, accepts one player and
// follows a script of steps, recording every byte that arrives.
//
// The script runs on a thread of its own, started by start() and joined by
// finish(). Every wait is bounded by a time-out so that a broken player fails
// the test instead of hanging it.
#ifndef KELVANOR_TESTING_SCRIPTED_SERVER_H_
#define KELVANOR_TESTING_SCRIPTED_SERVER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kelvanor {
namespace testing_support {

struct Step {
  enum Kind {
    EXPECT,  // read as many bytes as `bytes` holds; the script stops if they differ
    SEND,    // send `bytes`
    WAIT,    // pause for `millis`
    CLOSE,   // end the sending side (FIN), then read until the player closes
    RESET,   // close with a reset (RST)
    CALL,    // run `action` on the server's thread
  };
  Kind kind = EXPECT;
  std::string bytes;
  int millis = 0;
  // SEND in segments of at most `chunk` bytes (0: all at once), `millis`
  // apart; with a `seed`, each segment's size is drawn from 1 to `chunk`.
  std::size_t chunk = 0;
  unsigned seed = 0;
  std::function<void()> action;
};

inline Step makeStep(Step::Kind kind, std::string bytes = "", int millis = 0) {
  Step step;
  step.kind = kind;
  step.bytes = std::move(bytes);
  step.millis = millis;
  return step;
}
inline Step expect(std::string bytes) { return makeStep(Step::EXPECT, std::move(bytes)); }
inline Step send(std::string bytes) { return makeStep(Step::SEND, std::move(bytes)); }
inline Step wait(int millis) { return makeStep(Step::WAIT, "", millis); }
inline Step close() { return makeStep(Step::CLOSE); }
inline Step reset() { return makeStep(Step::RESET); }
inline Step sendInSegments(std::string bytes, std::size_t chunk, int gap_millis,
                           unsigned seed = 0) {
  Step step = makeStep(Step::SEND, std::move(bytes), gap_millis);
  step.chunk = chunk;
  step.seed = seed;
  return step;
}
inline Step call(std::function<void()> action) {
  Step step = makeStep(Step::CALL);
  step.action = std::move(action);
  return step;
}

class ScriptedServer {
 public:
  using Clock = std::chrono::steady_clock;

  // Binds 127.0.0.1:`port` now, so that a player started next finds it.
  // When the port cannot be had, bound() is false and error() says why.
  ScriptedServer(std::uint16_t port, std::vector<Step> script, std::chrono::milliseconds time_out);
  ~ScriptedServer();

  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  bool bound() const { return listener_ >= 0; }
  const std::string& error() const { return error_; }

  void start();
  // Waits for the script to end; afterwards the results below are complete.
  void finish();

  // Every byte the player sent, in order.
  const std::string& received() const { return received_; }
  // When the first byte of each EXPECT step arrived, in script order.
  const std::vector<Clock::time_point>& expectTimes() const { return expect_times_; }
  // When each SEND step's last byte went out, in script order.
  const std::vector<Clock::time_point>& sendTimes() const { return send_times_; }
  // When the script closed or reset the connection.
  Clock::time_point closeTime() const { return close_time_; }
  // Empty when the script ran to its end; otherwise what went wrong.
  const std::string& failure() const { return failure_; }

 private:
  void run();
  bool readExactly(int fd, std::size_t count, std::string* into);
  bool sendAll(int fd, const char* data, std::size_t length);
  void drain(int fd);

  int listener_ = -1;
  std::vector<Step> script_;
  std::chrono::milliseconds time_out_;
  std::thread thread_;
  std::string error_;
  std::string received_;
  std::vector<Clock::time_point> expect_times_;
  Clock::time_point close_time_;
  std::vector<Clock::time_point> send_times_;
  std::string failure_;
};

}  // namespace testing_support
}  // namespace kelvanor

#endif  // KELVANOR_TESTING_SCRIPTED_SERVER_H_
