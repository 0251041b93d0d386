// The socket layer in memory: a scripted peer for tests, with no network.

#include "link/socket_layer_memory.h"

#include <algorithm>

namespace kelvanor {
namespace net {

namespace {

// These statics are the layer's whole state. The functions below ignore their handle argument, so
// every connection in the process shares one script and one record.
MemoryScript g_script;
MemoryRecord g_record;
std::int32_t g_last_error = 0;
constexpr SocketHandle kMemorySocket = 3;

void fail(std::int32_t code) { g_last_error = code; }

}  // namespace

void resetMemoryLayer(const MemoryScript& script) {
  g_script = script;
  rewindMemoryLayer();
}

void rewindMemoryLayer() {
  // The reserves must follow this assignment, which replaces both containers. Zeroing the receive
  // count also makes a scripted fault strike again on the next pass.
  g_record = MemoryRecord();
  // Room for the commands of a game, so that recording them allocates
  // nothing while the program under test runs.
  g_record.sent.reserve(4096);
  g_record.events.reserve(16);
  g_last_error = 0;
}

const MemoryRecord& memoryRecord() { return g_record; }

void startSocketLayer() { g_record.events.push_back("start"); }

void stopSocketLayer() { g_record.events.push_back("stop"); }

bool resolveHost(const char* host, Ipv4Address* address) {
  // Logged before the failure check, so a failed call still appears in the events.
  g_record.events.push_back(std::string("resolve ") + host);
  if (g_script.resolveFails) {
    fail(g_script.resolveError);
    return false;
  }
  *address = Ipv4Address{{127, 0, 0, 1}};
  return true;
}

SocketHandle openTcpSocket() {
  g_record.events.push_back("socket");
  if (g_script.socketFails) {
    fail(g_script.socketError);
    return kNoSocket;
  }
  return kMemorySocket;
}

bool connectSocket(SocketHandle, const Ipv4Address& address, std::uint16_t port) {
  std::string event = "connect ";
  for (int i = 0; i < 4; ++i) {
    if (i > 0) event += '.';
    event += std::to_string(address.bytes[i]);
  }
  g_record.events.push_back(event + ":" + std::to_string(port));
  if (g_script.connectFails) {
    fail(g_script.connectError);
    return false;
  }
  return true;
}

std::int64_t sendBytes(SocketHandle, const char* data, std::size_t length) {
  ++g_record.sendCalls;
  if (g_script.sendFails) {
    fail(g_script.sendError);
    return -1;
  }
  // With a chunk of 4, a 10-byte send records 4 bytes and returns 4; the other 6 are left to the
  // caller.
  const std::size_t taken = std::min(length, g_script.sendChunk);
  g_record.sent.append(data, taken);
  return static_cast<std::int64_t>(taken);
}

int receiveByte(SocketHandle, char* byte) {
  ++g_record.receiveCalls;
  const int call = g_record.receiveCalls;
  // With `faultAt` 3 and `faultOnce`, calls 1 and 2 deliver bytes 0 and 1, call 3 faults without
  // advancing `delivered`, and call 4 delivers byte 2.
  const bool faulted = g_script.faultAt > 0 &&
                       (g_script.faultOnce ? call == g_script.faultAt : call >= g_script.faultAt);
  if (faulted) {
    // A scripted end of stream (0) is no failure, so the last error keeps its earlier value.
    if (g_script.faultResult < 0) fail(g_script.receiveError);
    return g_script.faultResult < 0 ? -1 : 0;
  }
  if (g_record.delivered < g_script.incoming.size()) {
    *byte = g_script.incoming[g_record.delivered++];
    return 1;
  }
  if (g_script.endResult < 0) {
    fail(g_script.receiveError);
    return -1;
  }
  return 0;
}

// Success doesn't clear the code; it stays until the next failure or a rewind.
std::int32_t lastError() { return g_last_error; }

void closeSocket(SocketHandle) { g_record.events.push_back("close"); }

}  // namespace net
}  // namespace kelvanor
