// Test controls of the in-memory socket layer (socket_layer_memory.cpp).
//
// A test sets a MemoryScript before it makes a Connection: the bytes the peer
// will deliver, how the stream ends, and which platform calls fail. Everything
// the program does to the layer is kept in the MemoryRecord. One script and
// one record exist per process; resetMemoryLayer() starts both afresh.
#ifndef KELVANOR_LINK_SOCKET_LAYER_MEMORY_H_
#define KELVANOR_LINK_SOCKET_LAYER_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "link/socket_layer.h"

namespace kelvanor {
namespace net {

struct MemoryScript {
  // Bytes the peer sends, delivered one per receive.
  std::string incoming;
  // What every receive after `incoming` returns: 0 (the peer closed) or -1
  // (a failure, with `receiveError` as its code).
  int endResult = 0;
  std::int32_t receiveError = 104;

  bool resolveFails = false;
  std::int32_t resolveError = -2;
  bool socketFails = false;
  std::int32_t socketError = 24;
  bool connectFails = false;
  std::int32_t connectError = 111;

  // A fault injected at receive call number `faultAt` (counted from 1; 0 for
  // none): that receive returns `faultResult` (0, the stream ends; -1, a
  // failure) instead of a byte, and so does every later one unless
  // `faultOnce`, in which case the next receive delivers that byte.
  int faultAt = 0;
  int faultResult = -1;
  bool faultOnce = false;

  // The most bytes one send call takes; a send of more is partial.
  std::size_t sendChunk = std::numeric_limits<std::size_t>::max();
  // Every send call fails with `sendError`.
  bool sendFails = false;
  std::int32_t sendError = 32;
};

struct MemoryRecord {
  // Lifecycle calls in the order made: "start", "resolve <host>", "socket",
  // "connect <a.b.c.d>:<port>", "close", "stop".
  std::vector<std::string> events;
  // Every byte that a send call took.
  std::string sent;
  int sendCalls = 0;
  int receiveCalls = 0;
  // How many bytes of MemoryScript::incoming have been delivered.
  std::size_t delivered = 0;
};

void resetMemoryLayer(const MemoryScript& script);
// Serves the same script again from its first byte, with a fresh record; for
// repeating one exchange many times (benchmarks) without copying the script.
void rewindMemoryLayer();
const MemoryRecord& memoryRecord();

}  // namespace net
}  // namespace kelvanor

#endif  // KELVANOR_LINK_SOCKET_LAYER_MEMORY_H_
