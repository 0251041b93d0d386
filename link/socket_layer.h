// The few socket operations that Connection needs, free of any OS header.
//
// One implementation file per platform provides them (socket_layer_posix.cpp,
// socket_layer_win32.cpp), chosen by the build; socket_layer_memory.cpp is a
// third one that serves a scripted byte stream to tests. Every call blocks and
// none has a time-out. Single-threaded: lastError() reports the latest failure
// of the calling program.
#ifndef KELVANOR_LINK_SOCKET_LAYER_H_
#define KELVANOR_LINK_SOCKET_LAYER_H_

#include <cstddef>
#include <cstdint>

namespace kelvanor {
namespace net {

// Wide enough for a descriptor and for a Windows Sockets handle.
using SocketHandle = std::uintptr_t;
constexpr SocketHandle kNoSocket = ~SocketHandle{0};

// An IPv4 address in network byte order, as its four bytes.
struct Ipv4Address {
  std::uint8_t bytes[4] = {0, 0, 0, 0};
};

// Starts the platform's socket layer (Windows Sockets 2.2); no result, since
// a failure shows in the next call.
void startSocketLayer();
// Releases what startSocketLayer() started.
void stopSocketLayer();

// Resolves `host` to its first IPv4 address. False on failure, with the
// failure's code in lastError(); `address` is then unchanged.
bool resolveHost(const char* host, Ipv4Address* address);

// A new TCP socket over IPv4, or kNoSocket with the code in lastError().
SocketHandle openTcpSocket();

// Connects `socket` to `address` at `port` (in host byte order). False on
// failure, with the code in lastError().
bool connectSocket(SocketHandle socket, const Ipv4Address& address, std::uint16_t port);

// One send call: the number of bytes the platform took (possibly fewer than
// `length`), or -1 on failure. Never ends the process, also on a link that
// the peer has closed.
std::int64_t sendBytes(SocketHandle socket, const char* data, std::size_t length);

// Receives one byte into `*byte`: 1 on success, 0 once the peer has closed the
// connection, -1 on failure (`*byte` unchanged on 0 and -1).
int receiveByte(SocketHandle socket, char* byte);

// The code of the latest failed call above, the platform's own number.
std::int32_t lastError();

// Closes `socket`; the result is not reported.
void closeSocket(SocketHandle socket);

}  // namespace net
}  // namespace kelvanor

#endif  // KELVANOR_LINK_SOCKET_LAYER_H_
