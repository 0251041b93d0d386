/*
 * Checks peerLineage on real loopback connections between the test process and a child it forks.
 * The parent listens on a port the kernel picks, the child connects, and the accepted socket goes
 * to peerLineage, whose answer is compared with the child's pid. One test keeps the child alive
 * during the lookup, the other lets it exit first and expects an empty answer, so the order of
 * accepting, closing and waiting matters in both.
 */
#include "arena/platform/system.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace arena {
namespace {

// A socket address of `family` for the text `address` and `port`.
struct Address {
  sockaddr_storage storage{};
  socklen_t size = 0;
};

Address addressOf(int family, const char* address, unsigned port) {
  Address out;
  if (family == AF_INET) {
    sockaddr_in ipv4{};
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &ipv4.sin_addr);
    std::memcpy(&out.storage, &ipv4, sizeof ipv4);
    out.size = sizeof ipv4;
  } else {
    sockaddr_in6 ipv6{};
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET6, address, &ipv6.sin6_addr);
    std::memcpy(&out.storage, &ipv6, sizeof ipv6);
    out.size = sizeof ipv6;
  }
  return out;
}

// A listener on an ephemeral port of `address`; -1 when the system has no
// such address (a machine without IPv6).
int listenOn(int family, const char* address, unsigned* port) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (family == AF_INET6) {
    const int v6only = 0;  // a dual-stack listener where the address is ::
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
  }
  // Port 0 lets the kernel pick a free port; getsockname then overwrites `bound` with the real
  // one.
  Address bound = addressOf(family, address, 0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&bound.storage), bound.size) != 0 ||
      ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound.storage), &bound.size) != 0) {
    ::close(fd);
    return -1;
  }
  *port = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&bound.storage)->sin_port)
                            : ntohs(reinterpret_cast<sockaddr_in6*>(&bound.storage)->sin6_port);
  return fd;
}

// A child process that connects to `address`:`port`, then waits until the
// other end closes.
pid_t connectingChild(int family, const char* address, unsigned port) {
  const pid_t child = ::fork();
  // The parent returns the pid, or -1 if the fork failed. The child leaves by _exit, which skips
  // the exit handlers and buffered output it inherited from the test.
  if (child != 0) return child;
  const int fd = ::socket(family, SOCK_STREAM, 0);
  Address peer = addressOf(family, address, port);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&peer.storage), peer.size) != 0) {
    ::_exit(1);
  }
  char byte;
  // Blocks with the socket open, so the child is alive during the lookup; closing the accepted
  // socket ends the loop.
  while (::read(fd, &byte, 1) > 0) {
  }
  ::_exit(0);
}

TEST(PeerLineageTest, FindsTheProcessAtTheOtherEndOfEachKindOfLoopbackConnection) {
  const struct {
    const char* name;
    int listen_family;
    const char* listen_address;
    int connect_family;
    const char* connect_address;
  } cases[] = {
      {"IPv4", AF_INET, "127.0.0.1", AF_INET, "127.0.0.1"},
      {"IPv6", AF_INET6, "::1", AF_INET6, "::1"},
      {"IPv4 to a dual-stack listener", AF_INET6, "::", AF_INET, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned port = 0;
    const int listener = listenOn(c.listen_family, c.listen_address, &port);
    if (listener < 0) continue;  // no such address here
    const pid_t child = connectingChild(c.connect_family, c.connect_address, port);
    ASSERT_GT(child, 0);
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    // Not among the likely processes, first among them, after another.
    const std::vector<std::vector<int>> likely = {{}, {child}, {::getpid(), child}, {::getpid()}};
    // `likely` is only a hint, so each list must give the same answer.
    for (const std::vector<int>& first : likely) {
      const std::vector<int> lineage = peerLineage(accepted, first);
      ASSERT_GE(lineage.size(), 2u);
      EXPECT_EQ(lineage[0], child);
      // The child never changes its process group, so this is the one inherited from the test
      // process.
      EXPECT_EQ(lineage[1], ::getpgid(child));
      EXPECT_NE(std::find(lineage.begin(), lineage.end(), ::getpid()), lineage.end())
          << "the child's parent is among its ancestors";
    }
    ::close(accepted);
    ::close(listener);
    // The accepted socket must be closed before this wait, or the child would stay in read and
    // waitpid would not return.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

TEST(PeerLineageTest, AConnectionWhosePeerIsGoneHasNoLineage) {
  unsigned port = 0;
  const int listener = listenOn(AF_INET, "127.0.0.1", &port);
  ASSERT_GE(listener, 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    Address peer = addressOf(AF_INET, "127.0.0.1", port);
    ::_exit(fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&peer.storage), peer.size) == 0
                ? 0
                : 1);
  }
  int status = 0;
  // Waiting first makes sure the child is gone before the lookup. Its connect needs no accept,
  // since the kernel completes the connection in the listen queue, where accept4 still finds it.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  // The hint names the pid just reaped, which must not count as a match.
  EXPECT_TRUE(peerLineage(accepted, {child}).empty());
  ::close(accepted);
  ::close(listener);
}

}  // namespace
}  // namespace arena
