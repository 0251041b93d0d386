// An arena server running on a thread of its own until its game is over,
// for tests that play against it over loopback: its output, its exit status
// and the replay it wrote.
#ifndef KELVANOR_TESTING_RUNNING_ARENA_H_
#define KELVANOR_TESTING_RUNNING_ARENA_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arena/replay/replay_reader.h"
#include "arena/server/arena_server.h"

namespace kelvanor {
namespace testing_support {

class RunningArena {
 public:
  // Listens on the options' port, and on their live port when they ask for
  // the live view, then plays the game on a thread of its own.
  explicit RunningArena(const arena::Options& options) : server_(options, out_, err_) {
    std::string error;
    listening_ = server_.listen(&error) && server_.listenLive(&error);
    EXPECT_TRUE(listening_) << error;
    if (listening_) thread_ = std::thread([this] { status_ = server_.run(); });
  }
  ~RunningArena() { finish(); }

  RunningArena(const RunningArena&) = delete;
  RunningArena& operator=(const RunningArena&) = delete;

  std::uint16_t port() const { return server_.port(); }
  std::uint16_t livePort() const { return server_.livePort(); }
  // Waits for the game to end; returns the exit status.
  int finish() {
    if (thread_.joinable()) thread_.join();
    return status_;
  }
  std::string output() const { return out_.str(); }
  std::string errors() const { return err_.str(); }
  int openConnections() const { return server_.openConnections(); }
  std::string replayPathForTest() const { return server_.replayPath(); }
  // The folder of the game's replay, logs and summary.
  std::filesystem::path runFolder() const {
    return std::filesystem::path(server_.replayPath()).parent_path();
  }
  // The replay's records as a reader gives them: the header, every tick
  // whole, the footer.
  std::vector<nlohmann::json> replay() const {
    std::vector<nlohmann::json> records;
    arena::ReplayReader reader;
    std::string error;
    EXPECT_TRUE(reader.open(server_.replayPath(), &error) && reader.readAll(&records, &error))
        << error;
    return records;
  }

 private:
  std::ostringstream out_;
  std::ostringstream err_;
  arena::ArenaServer server_;
  bool listening_ = false;
  std::thread thread_;
  int status_ = -1;
};

}  // namespace testing_support
}  // namespace kelvanor

#endif  // KELVANOR_TESTING_RUNNING_ARENA_H_
