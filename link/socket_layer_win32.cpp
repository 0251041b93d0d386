// The socket layer on Windows Sockets 2.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#define _WINSOCK_DEPRECATED_NO_WARNINGS  // gethostbyname is the look-up used here
#include <winsock2.h>

#include <climits>
#include <cstring>

#include "link/socket_layer.h"

namespace kelvanor {
namespace net {

namespace {

std::int32_t g_last_error = 0;

// Every failure passes through here, with the code WSAGetLastError gives right
// after the failed call.
void recordError() { g_last_error = static_cast<std::int32_t>(::WSAGetLastError()); }

// SocketHandle keeps Winsock types out of the shared interface; this turns it back into the type
// that the calls below take.
SOCKET nativeSocket(SocketHandle socket) { return static_cast<SOCKET>(socket); }

}  // namespace

void startSocketLayer() {
  WSADATA wsaData;
  ::WSAStartup(0x0202, &wsaData);
}

// Winsock counts start-ups, so each successful WSAStartup needs its own WSACleanup.
void stopSocketLayer() { ::WSACleanup(); }

bool resolveHost(const char* host, Ipv4Address* address) {
  const hostent* entry = ::gethostbyname(host);
  if (entry == nullptr) {
    recordError();
    return false;
  }
  // The copy below takes exactly four bytes, so an entry of another family or size, or with no
  // address, is refused first.
  if (entry->h_addrtype != AF_INET || entry->h_length != 4 || entry->h_addr_list[0] == nullptr) {
    // The look-up itself succeeded, so WSAGetLastError has no code for this case and one is set
    // directly.
    g_last_error = WSANO_DATA;
    return false;
  }
  // The entry belongs to Winsock and a later look-up on this thread may overwrite it, so the bytes
  // are copied at once.
  std::memcpy(address->bytes, entry->h_addr_list[0], sizeof address->bytes);
  return true;
}

SocketHandle openTcpSocket() {
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // SOCKET is unsigned; a test for a negative value would never catch the failure.
  if (socket == INVALID_SOCKET) {
    recordError();
    return kNoSocket;
  }
  return static_cast<SocketHandle>(socket);
}

bool connectSocket(SocketHandle socket, const Ipv4Address& address, std::uint16_t port) {
  sockaddr_in serverInfo;
  std::memset(&serverInfo, 0, sizeof serverInfo);
  serverInfo.sin_family = AF_INET;
  serverInfo.sin_port = ::htons(port);
  std::memcpy(&serverInfo.sin_addr.s_addr, address.bytes, sizeof address.bytes);
  if (::connect(nativeSocket(socket), reinterpret_cast<const sockaddr*>(&serverInfo),
                static_cast<int>(sizeof serverInfo)) == SOCKET_ERROR) {
    recordError();
    return false;
  }
  return true;
}

std::int64_t sendBytes(SocketHandle socket, const char* data, std::size_t length) {
  // Winsock takes the length as an int. A longer buffer is cut to INT_MAX, and the returned count
  // shows the caller that the send was partial.
  const int chunk = length > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
  const int sent = ::send(nativeSocket(socket), data, chunk, 0);
  if (sent == SOCKET_ERROR) {
    recordError();
    return -1;
  }
  return sent;
}

int receiveByte(SocketHandle socket, char* byte) {
  const int received = ::recv(nativeSocket(socket), byte, 1, 0);
  if (received == SOCKET_ERROR) {
    recordError();
    return -1;
  }
  // 0 is the peer's orderly close, distinct from the -1 of a failure.
  return received == 0 ? 0 : 1;
}

std::int32_t lastError() { return g_last_error; }

void closeSocket(SocketHandle socket) { ::closesocket(nativeSocket(socket)); }

}  // namespace net
}  // namespace kelvanor
