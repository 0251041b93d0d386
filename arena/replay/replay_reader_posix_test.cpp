// What a replay's path may name on POSIX systems besides a regular file: a
// FIFO, a directory, a device. The reader and a start from a tick refuse
// each at once, and so does the `from` chain of a replay that names one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <string>

#include "arena/replay/replay.h"
#include "arena/replay/replay_reader.h"
#include "arena/replay/replay_restore.h"

namespace arena {
namespace {

std::string tempPath(const std::string& name) {
  return ::testing::TempDir() + "replay-posix-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
}

// A FIFO that no one writes to, and a directory, made for the test and
// taken away after it.
class OddFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fifo_ = tempPath("fifo");
    directory_ = tempPath("directory");
    std::filesystem::remove_all(fifo_);
    std::filesystem::remove_all(directory_);
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    ASSERT_TRUE(std::filesystem::create_directory(directory_));
  }
  void TearDown() override {
    std::filesystem::remove_all(fifo_);
    std::filesystem::remove_all(directory_);
  }

  // Runs `refuse` (which opens `path` and returns its message) on a thread
  // of its own, waiting a bounded time: a reader that blocks on the FIFO
  // fails the test and is then let go, by a writer that opens the FIFO's
  // other end and closes it, so that the suite goes on.
  std::string refusedWithoutBlocking(const std::string& path,
                                     const std::function<std::string(const std::string&)>& refuse) {
    std::future<std::string> result = std::async(std::launch::async, refuse, path);
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "reading " << path << " blocked";
      const int writer = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    }
    return result.get();
  }

  std::string fifo_;
  std::string directory_;
};

std::string openMessage(const std::string& path) {
  ReplayReader reader;
  std::string error;
  if (reader.open(path, &error)) return "opened";
  return error;
}

TEST_F(OddFiles, TheReaderRefusesWhatIsNoRegularFileAtOnce) {
  const struct {
    std::string path;
    const char* kind;
  } cases[] = {
      {fifo_, " is a FIFO, not a regular file: it is not read"},
      {directory_, " is a directory, not a regular file: it is not read"},
      {"/dev/zero", " is a character device, not a regular file: it is not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(refusedWithoutBlocking(c.path, openMessage), c.path + c.kind);
  }
}

TEST_F(OddFiles, AFileLargerThanAReplayMayBeIsRefusedBeforeItIsRead) {
  // A sparse file: its size costs no disk, and reading it would cost memory.
  const std::string path = tempPath("large.jsonl.gz");
  { std::ofstream(path, std::ios::binary) << "\x1f"; }
  std::filesystem::resize_file(path, kMaxReplayFileBytes + 1);
  EXPECT_EQ(openMessage(path), path + " is 268435457 bytes, more than a replay may be (256 MiB)");
  std::filesystem::resize_file(path, 100);
  EXPECT_EQ(openMessage(path).find("more than a replay may be"), std::string::npos);
  std::filesystem::remove(path);
}

// A replay of one tick of a game that started from tick 0 of `from`.
void writeReplayFrom(const std::string& path, const std::string& from) {
  Rules rules;
  rules.rainclouds = 5;
  Simulation world(rules, 5);
  nlohmann::json players = nlohmann::json::array();
  const int cloud = world.addPlayer(0);
  players.push_back({{"number", 0}, {"name", "p0"}, {"cloud", cloud}, {"bot", ""}});
  world.seedRainclouds();
  ReplayWriter writer(path);
  writer.header(5, "lockstep", rules, players, {{"replay", from}, {"tick", 0}});
  writer.tick(world, {}, {});
  ASSERT_TRUE(writer.footer({{"end", "tick limit"}, {"ticks", 0}}));
}

TEST_F(OddFiles, AStartFollowsTheFromChainOnlyToRegularFiles) {
  const std::string replay = tempPath("from.jsonl.gz");
  const struct {
    std::string from;
    const char* kind;
  } cases[] = {
      {fifo_, " is a FIFO, not a regular file: it is not read"},
      {directory_, " is a directory, not a regular file: it is not read"},
      {"/dev/zero", " is a character device, not a regular file: it is not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    writeReplayFrom(replay, c.from);
    const auto restoreMessage = [&](const std::string& path) {
      std::string error;
      return restoreGame(path, 0, &error) ? std::string("restored") : error;
    };
    EXPECT_EQ(refusedWithoutBlocking(replay, restoreMessage),
              "its game started from tick 0 of " + c.from + ": " + c.from + c.kind);
    // Named as the replay to start from, the same.
    EXPECT_EQ(refusedWithoutBlocking(c.from, restoreMessage), c.from + c.kind);
  }
  std::filesystem::remove(replay);
}

}  // namespace
}  // namespace arena
