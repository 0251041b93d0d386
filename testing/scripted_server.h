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
  };
  Kind kind;
  std::string bytes;
  int millis = 0;
};

inline Step expect(std::string bytes) { return {Step::EXPECT, std::move(bytes), 0}; }
inline Step send(std::string bytes) { return {Step::SEND, std::move(bytes), 0}; }
inline Step wait(int millis) { return {Step::WAIT, "", millis}; }
inline Step close() { return {Step::CLOSE, "", 0}; }
inline Step reset() { return {Step::RESET, "", 0}; }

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
  // When the last byte of the script's latest SEND went out.
  Clock::time_point lastSendTime() const { return last_send_; }
  // Empty when the script ran to its end; otherwise what went wrong.
  const std::string& failure() const { return failure_; }

 private:
  void run();
  bool readExactly(int fd, std::size_t count, std::string* into);
  void drain(int fd);

  int listener_ = -1;
  std::vector<Step> script_;
  std::chrono::milliseconds time_out_;
  std::thread thread_;
  std::string error_;
  std::string received_;
  std::vector<Clock::time_point> expect_times_;
  Clock::time_point last_send_;
  std::string failure_;
};

}  // namespace testing_support
}  // namespace kelvanor

#endif  // KELVANOR_TESTING_SCRIPTED_SERVER_H_
