// A blocking TCP client for tests that talk a line protocol to a server:
// what it reads is bounded by a time-out, so a silent server fails the test
// instead of hanging it.
#ifndef KELVANOR_TESTING_LINE_CLIENT_H_
#define KELVANOR_TESTING_LINE_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <string>

namespace kelvanor {
namespace testing_support {

class LineClient {
 public:
  // Connects to 127.0.0.1:`port`, retrying for up to `time_out`.
  LineClient(std::uint16_t port, std::chrono::milliseconds time_out);
  ~LineClient();

  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends all of `bytes`; false if the connection failed.
  bool send(const std::string& bytes);
  // The next line with its line feed; what came before the end of the
  // stream or the time-out, without one.
  std::string readLine();
  // Everything up to and including the first line equal to `last`.
  std::string readThrough(const std::string& last);
  // True once the server has closed the connection (all data before it is
  // discarded); false at the time-out.
  bool waitForClose();
  void close();

 private:
  bool fill();

  int fd_ = -1;
  std::chrono::milliseconds time_out_;
  std::string buffer_;
  bool ended_ = false;
};

}  // namespace testing_support
}  // namespace kelvanor

#endif  // KELVANOR_TESTING_LINE_CLIENT_H_
