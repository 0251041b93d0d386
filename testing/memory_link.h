// A Connection over the in-memory socket layer, for unit tests.
#ifndef KELVANOR_TESTING_MEMORY_LINK_H_
#define KELVANOR_TESTING_MEMORY_LINK_H_

#include <gtest/gtest.h>

#include <memory>

#include "link/connection.h"
#include "link/socket_layer_memory.h"

namespace kelvanor {
namespace testing_support {

// Starts the in-memory layer afresh with `script` and makes a Connection to
// it; what the constructor prints is swallowed.
inline std::unique_ptr<Connection> connectToScript(const net::MemoryScript& script) {
  net::resetMemoryLayer(script);
  testing::internal::CaptureStdout();
  auto connection = std::make_unique<Connection>("localhost");
  testing::internal::GetCapturedStdout();
  return connection;
}

}  // namespace testing_support
}  // namespace kelvanor

#endif  // KELVANOR_TESTING_MEMORY_LINK_H_
