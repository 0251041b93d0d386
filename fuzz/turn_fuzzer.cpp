// Fuzzes whole turns: the input is everything the server sends, served by the
// in-memory socket layer, and its end is the end of the stream. Each state is
// read, scored and acted on until no state can be read.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "link/connection.h"
#include "link/socket_layer_memory.h"
#include "link/state_reader.h"
#include "world/cloud_list.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The connection's notice would fill the fuzzer's terminal.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvanor::net::MemoryScript script;
  script.incoming.assign(reinterpret_cast<const char*>(data), size);
  kelvanor::net::resetMemoryLayer(script);

  auto list = std::make_unique<kelvanor::CloudList>();
  kelvanor::Connection c("localhost");
  while (std::unique_ptr<kelvanor::Cloud> my_cloud = kelvanor::readState(c, *list)) {
    list->rescore(my_cloud.get());
    list->act(c, my_cloud.get());
  }
  return 0;
}
