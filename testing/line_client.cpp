/*
 * Bytes from the socket enter through fill(), which appends one chunk to buffer_; readLine() cuts
 * lines from that buffer, and readThrough() and waitForClose() build on the two. The time-out
 * bounds each wait for data, not a whole call, so a slow but steady server can keep a read going
 * longer.
 */
#include "testing/line_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace kelvanor {
namespace testing_support {

using Clock = std::chrono::steady_clock;

LineClient::LineClient(std::uint16_t port, std::chrono::milliseconds time_out)
    : time_out_(time_out) {
  const auto deadline = Clock::now() + time_out;
  do {
    // Each try takes a new socket, since one whose connect failed cannot portably be used again.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      fd_ = fd;
      return;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < deadline);
}

LineClient::~LineClient() { close(); }

void LineClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool LineClient::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a connection closed by the peer an error here, where SIGPIPE would end
    // the test program.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads what is there within the time-out; false at the end or the time-out.
bool LineClient::fill() {
  if (ended_ || fd_ < 0) return false;
  pollfd watched{fd_, POLLIN, 0};
  // A time-out leaves ended_ false, so a later read may still get data.
  if (::poll(&watched, 1, static_cast<int>(time_out_.count())) <= 0) return false;
  char chunk[65536];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::string LineClient::readLine() {
  std::size_t end;
  while ((end = buffer_.find('\n')) == std::string::npos) {
    if (!fill()) {
      std::string rest;
      rest.swap(buffer_);
      return rest;
    }
  }
  // With "ab\ncd" buffered, end is 2: "ab\n" is returned and "cd" waits for the next call.
  std::string line = buffer_.substr(0, end + 1);
  buffer_.erase(0, end + 1);
  return line;
}

std::string LineClient::readThrough(const std::string& last) {
  std::string text;
  for (;;) {
    const std::string line = readLine();
    text += line;
    if (line.empty() || line == last + "\n" || line.back() != '\n') return text;
  }
}

bool LineClient::waitForClose() {
  buffer_.clear();
  while (fill()) buffer_.clear();
  // fill() fails at the time-out too; ended_ tells the two apart.
  return ended_;
}

}  // namespace testing_support
}  // namespace kelvanor
