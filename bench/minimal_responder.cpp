// The fastest possible player, for measuring the loopback's share of a
// reaction: reads in large blocks and answers every state at once with a
// WIND, with no pause between turns.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

bool sendAll(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(1986);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (!sendAll(fd, "NAME responder\n")) return 1;

  std::string pending;
  bool awaiting_reply = false;
  char block[65536];
  for (;;) {
    const ssize_t got = ::recv(fd, block, sizeof block, 0);
    if (got <= 0) break;
    pending.append(block, static_cast<std::size_t>(got));
    // Lines are taken from the front by an offset, and what is left is moved
    // down once per block, so a state costs one pass over its bytes.
    std::size_t start = 0;
    std::size_t end;
    while ((end = pending.find('\n', start)) != std::string::npos) {
      const std::string line = pending.substr(start, end - start);
      start = end + 1;
      if (line == "START" || awaiting_reply) {
        awaiting_reply = false;
        if (!sendAll(fd, "GET_STATE\n")) return 0;
      } else if (line == "END_STATE\r") {
        awaiting_reply = true;
        if (!sendAll(fd, "WIND 0 0\n")) return 0;  // costs nothing: the cloud stays put
      }
    }
    pending.erase(0, start);
  }
  ::close(fd);
  return 0;
}
