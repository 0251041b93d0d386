/*
 * Plays the server's half of one TCP conversation on the loopback address. The constructor already
 * binds and listens, so a player that connects before start() waits in the listen queue. The
 * thread that start() launches runs run(), which accepts one connection and walks the script,
 * passing reads through waitReadable() with a deadline. A step that goes wrong leaves its reason
 * in failure_ and stops the script. That thread fills the result fields without a lock, so read
 * them only after finish().
 */
#include "testing/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace kelvanor {
namespace testing_support {

namespace {

// Waits until `fd` is readable, or the deadline passes (false).
bool waitReadable(int fd, ScriptedServer::Clock::time_point deadline) {
  // The time left is worked out afresh each round, so a poll() cut short by a signal cannot
  // stretch the deadline.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - ScriptedServer::Clock::now());
    // The cast drops fractions: 0.6 ms left counts as 0, which is already too late.
    if (left.count() <= 0) return false;
    pollfd watched{fd, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    // A hang-up or a socket error also makes poll() return above zero; the caller's next recv() or
    // accept4() then reports it.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

// On either failure listener_ stays -1, the value bound() tests for.
ScriptedServer::ScriptedServer(std::uint16_t port, std::vector<Step> script,
                               std::chrono::milliseconds time_out)
    : script_(std::move(script)), time_out_(time_out) {
  // Close-on-exec, so that a player started by the test holds no copy of the
  // server's sockets.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return;
  }
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
      ::listen(fd, 4) < 0) {
    // The message is built before close(), which may overwrite errno.
    error_ = "port " + std::to_string(port) + " on 127.0.0.1 is not free (" + std::strerror(errno) +
             "); stop whatever listens there and run the test again";
    ::close(fd);
    return;
  }
  listener_ = fd;
}

ScriptedServer::~ScriptedServer() {
  // run() uses listener_, so the thread has to end before the socket is closed.
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

void ScriptedServer::start() {
  // Call this once, on a bound server: assigning over a thread that is still joinable terminates
  // the program.
  thread_ = std::thread([this] { run(); });
}

void ScriptedServer::finish() {
  if (thread_.joinable()) thread_.join();
}

// One deadline covers the whole count, not each piece. On a time-out or an early close, `into`
// keeps the part that did arrive.
bool ScriptedServer::readExactly(int fd, std::size_t count, std::string* into) {
  const auto deadline = Clock::now() + time_out_;
  while (count > 0) {
    if (!waitReadable(fd, deadline)) return false;
    char buffer[4096];
    // Never asks for more than is missing, so bytes meant for a later step stay in the socket. For
    // 5000 bytes the first call asks for 4096; if all of them come, the next asks for 904.
    const ssize_t got = ::recv(fd, buffer, count < sizeof buffer ? count : sizeof buffer, 0);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      return false;
    }
    // `into` must start out empty, as this is how the first piece is told from later ones. A step
    // that receives nothing adds no time.
    if (into->empty()) expect_times_.push_back(Clock::now());
    into->append(buffer, static_cast<std::size_t>(got));
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

bool ScriptedServer::sendAll(int fd, const char* data, std::size_t left) {
  while (left > 0) {
    // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error, where SIGPIPE would kill the test process.
    const ssize_t sent = ::send(fd, data, left, MSG_NOSIGNAL);
    if (sent <= 0) {
      if (sent < 0 && errno == EINTR) continue;
      failure_ = std::string("send: ") + std::strerror(errno);
      return false;
    }
    data += sent;
    left -= static_cast<std::size_t>(sent);
  }
  return true;
}

void ScriptedServer::drain(int fd) {
  const auto deadline = Clock::now() + time_out_;
  for (;;) {
    if (!waitReadable(fd, deadline)) {
      // An earlier failure is kept, since it is the cause worth reporting.
      if (failure_.empty()) failure_ = "the player did not close its connection in time";
      return;
    }
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    received_.append(buffer, static_cast<std::size_t>(got));
  }
}

void ScriptedServer::run() {
  if (!waitReadable(listener_, Clock::now() + time_out_)) {
    failure_ = "no player connected";
    return;
  }
  const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    failure_ = std::string("accept: ") + std::strerror(errno);
    return;
  }
  // Every segment goes out as it is sent.
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  bool closed = false;
  for (const Step& step : script_) {
    if (step.kind == Step::EXPECT) {
      std::string got;
      const bool complete = readExactly(fd, step.bytes.size(), &got);
      // Recorded before the comparison, so received() also holds bytes that did not match.
      received_ += got;
      if (!complete || got != step.bytes) {
        failure_ = "expected \"" + step.bytes + "\", got \"" + got + "\"";
        break;
      }
    } else if (step.kind == Step::SEND) {
      // A generator seeded anew for each step gives the same segment sizes on every run.
      std::mt19937 draw(step.seed);
      bool sent = true;
      for (std::size_t at = 0; sent && at < step.bytes.size();) {
        std::size_t size = step.bytes.size() - at;
        if (step.chunk > 0) {
          // With a `chunk` of 4 the remainder is 0 to 3, so the size is 1 to 4. Without a seed, 10
          // bytes go out as 4, 4 and 2.
          const std::size_t most = step.seed ? 1 + draw() % step.chunk : step.chunk;
          size = std::min(size, most);
          // The pause falls between segments only, not before the first.
          if (at > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.millis));
        }
        sent = sendAll(fd, step.bytes.data() + at, size);
        at += size;
      }
      send_times_.push_back(Clock::now());
      if (!sent) break;
    } else if (step.kind == Step::CALL) {
      // The conversation stands still until the action returns. It must not call finish(), which
      // would join the thread it runs on.
      step.action();
    } else if (step.kind == Step::WAIT) {
      std::this_thread::sleep_for(std::chrono::milliseconds(step.millis));
    } else if (step.kind == Step::CLOSE) {
      close_time_ = Clock::now();
      ::shutdown(fd, SHUT_WR);
      drain(fd);
      closed = true;
      break;
    } else {  // RESET
      // Lingering for zero seconds makes close() drop unsent data and send RST instead of FIN.
      linger hard{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      close_time_ = Clock::now();
      ::close(fd);
      // The socket is already closed here, so the shutdown and drain below must not run.
      return;
    }
  }
  if (!closed) {
    // A script that ends without closing, or that broke off, still lets the
    // player finish: the rest of what it sends is recorded.
    close_time_ = Clock::now();
    ::shutdown(fd, SHUT_WR);
    drain(fd);
  }
  ::close(fd);
}

}  // namespace testing_support
}  // namespace kelvanor
