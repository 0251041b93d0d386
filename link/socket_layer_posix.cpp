// The socket layer on POSIX sockets.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "link/socket_layer.h"

namespace kelvanor {
namespace net {

namespace {

std::int32_t g_last_error = 0;

// Every failure passes through here: errno for the socket calls, the resolver's
// own code for a failed look-up (or errno where the resolver says it is one).
void recordError(int code) { g_last_error = static_cast<std::int32_t>(code); }

int descriptor(SocketHandle socket) { return static_cast<int>(socket); }

#if defined(MSG_NOSIGNAL)
// Without this flag, sending to a peer that has closed raises SIGPIPE, which by default ends the
// process; with it, send fails with EPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif

// A connect interrupted by a signal goes on in the background; wait for its
// outcome instead of starting a second one.
bool finishInterruptedConnect(int fd) {
  // The socket becomes writable once the connect has finished, whether it succeeded or failed. The
  // -1 below means no time limit.
  pollfd waiting{fd, POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&waiting, 1, -1);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    recordError(errno);
    return false;
  }
  int error = 0;
  socklen_t length = sizeof error;
  // poll tells only that the attempt is over. SO_ERROR holds its outcome, 0 for success, and that
  // value rather than errno is the code to record.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) {
    recordError(errno);
    return false;
  }
  if (error != 0) {
    recordError(error);
    return false;
  }
  return true;
}

}  // namespace

// POSIX sockets need no process-wide set-up, so start and stop have nothing to do.
void startSocketLayer() {}

void stopSocketLayer() {}

bool resolveHost(const char* host, Ipv4Address* address) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  // Only IPv4 fits in Ipv4Address. Fixing the socket type keeps the resolver from listing an
  // address once per type.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host, nullptr, &hints, &found);
  if (status != 0) {
    // getaddrinfo returns its own codes; errno is meaningful only with EAI_SYSTEM.
    recordError(status == EAI_SYSTEM ? errno : status);
    return false;
  }
  // The first usable IPv4 entry wins. Its bytes are copied out before the list is freed, since the
  // entries belong to the list.
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in)) continue;
    sockaddr_in ipv4;
    std::memcpy(&ipv4, entry->ai_addr, sizeof ipv4);
    std::memcpy(address->bytes, &ipv4.sin_addr.s_addr, sizeof address->bytes);
    ::freeaddrinfo(found);
    return true;
  }
  ::freeaddrinfo(found);
  recordError(EAI_NONAME);
  return false;
}

SocketHandle openTcpSocket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd < 0) {
    recordError(errno);
    return kNoSocket;
  }
#if !defined(MSG_NOSIGNAL) && defined(SO_NOSIGPIPE)
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
  return static_cast<SocketHandle>(fd);
}

bool connectSocket(SocketHandle socket, const Ipv4Address& address, std::uint16_t port) {
  sockaddr_in serverInfo;
  std::memset(&serverInfo, 0, sizeof serverInfo);
  serverInfo.sin_family = AF_INET;
  serverInfo.sin_port = htons(port);
  // The address bytes are already in network order and are copied as they stand; only the port
  // needs htons.
  std::memcpy(&serverInfo.sin_addr.s_addr, address.bytes, sizeof address.bytes);
  const int fd = descriptor(socket);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&serverInfo), sizeof serverInfo) == 0) {
    return true;
  }
  // Must be tested before any other call can change errno.
  if (errno == EINTR) return finishInterruptedConnect(fd);
  recordError(errno);
  return false;
}

std::int64_t sendBytes(SocketHandle socket, const char* data, std::size_t length) {
  ssize_t sent;
  do {
    // A result of -1 with EINTR means that no byte was taken, so repeating the call duplicates
    // nothing. A short count goes back to the caller as it is.
    sent = ::send(descriptor(socket), data, length, kSendFlags);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    recordError(errno);
    return -1;
  }
  return static_cast<std::int64_t>(sent);
}

int receiveByte(SocketHandle socket, char* byte) {
  ssize_t received;
  do {
    received = ::recv(descriptor(socket), byte, 1, 0);
  } while (received < 0 && errno == EINTR);
  if (received < 0) {
    recordError(errno);
    return -1;
  }
  // For a one-byte read, 0 means that the peer has closed its side.
  return received == 0 ? 0 : 1;
}

std::int32_t lastError() { return g_last_error; }

void closeSocket(SocketHandle socket) { ::close(descriptor(socket)); }

}  // namespace net
}  // namespace kelvanor
