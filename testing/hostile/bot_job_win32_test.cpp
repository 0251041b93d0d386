// The Windows bot's job object and output pipe, with the hostile bot beside
// this test program: what the job shows of the limits it was given (or the
// note that names those not in force), the stop a limit gives, the output
// through the pipe to its end, and no process left.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <asio.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "arena/bots/bot_job.h"
#include "arena/bots/bot_pipe.h"
#include "arena/bots/bot_process.h"

namespace arena {
namespace {

// The longest a test waits for the hostile bot to get where it goes.
constexpr auto kWaitBound = std::chrono::seconds(60);

// The folder of this program, where the hostile bot is built beside it.
std::string ownFolder() {
  char path[MAX_PATH] = "";
  ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder = path;
  return folder.substr(0, folder.find_last_of("\\/"));
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int hostileProcesses() {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    if (std::wstring(entry.szExeFile).find(L"hostile_bot.exe") != std::wstring::npos) ++count;
  }
  ::CloseHandle(snapshot);
  return count;
}

class BotJobTest : public testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH] = "";
    ::GetTempPathA(MAX_PATH, temp);
    log_ = std::string(temp) + "bot_job_test_" + std::to_string(::GetCurrentProcessId()) + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    ::DeleteFileA(log_.c_str());
  }
  void TearDown() override { ::DeleteFileA(log_.c_str()); }

  BotProcess::Start startOf(const std::string& mode, const BotLimits& limits) const {
    BotProcess::Start start;
    start.command = "hostile_bot.exe " + mode;
    start.log_path = log_;
    start.limits = limits;
    start.folder = ownFolder();
    return start;
  }

  // Waits until the bot ends; true if it did.
  bool waitForEnd(BotProcess* bot) const {
    const auto until = std::chrono::steady_clock::now() + kWaitBound;
    while (!bot->poll() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return bot->poll();
  }

  // Waits until the bot ends or its log holds `text`; true if it ended.
  bool waitFor(BotProcess* bot, const std::string& text) const {
    const auto until = std::chrono::steady_clock::now() + kWaitBound;
    while (std::chrono::steady_clock::now() < until) {
      if (bot->poll()) return true;
      if (readAll(log_).find(text) != std::string::npos) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "neither an end nor \"" << text << "\" in " << readAll(log_);
    return false;
  }

  std::string log_;
};

TEST(JobCpuRateTest, ShareOfEveryCore) {
  struct Case {
    double cpus;
    int cores;
    int rate;
  } const cases[] = {
      {1, 4, 2500}, {0.5, 4, 1250},    {2, 8, 2500},
      {1, 3, 3333}, {0.0001, 64, 1},  // less than the least rate: the least
      {4, 4, 0},                      // every core: nothing to cap
      {6, 4, 0},    {0, 4, 0},         {-1, 4, 0},
      {1, 0, 0},    {3.9999, 4, 9999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cpus) + " of " + std::to_string(c.cores));
    EXPECT_EQ(jobCpuRate(c.cpus, c.cores), c.rate);
  }
  EXPECT_EQ(jobCpuRate(std::nan(""), 4), 0);
}

// What the bot's own job shows is what holds it; a limit it does not show is
// one the note names.
TEST_F(BotJobTest, LimitsAreShownByTheJobOrNamedInTheNote) {
  BotLimits limits;
  limits.memory_bytes = std::uint64_t{64} << 20;
  limits.processes = 8;
  limits.cpus = 0.5;
  BotProcess bot(startOf("job", limits));
  ASSERT_TRUE(bot.started());
  ASSERT_TRUE(waitForEnd(&bot));
  bot.end();
  const std::string shown = readAll(log_);
  const std::string& note = bot.limitsNote();
  SCOPED_TRACE(shown + "note: " + note);
  EXPECT_EQ(bot.outcome(), "exit 0");
  EXPECT_EQ(bot.stop(), BotStop::NONE);
  EXPECT_NE(shown.find("in job 1"), std::string::npos);
  EXPECT_NE(shown.find("folder " + ownFolder()), std::string::npos);
  unsigned long flags = 0, memory = 0, processes = 0, cpu_flags = 0, rate = 0;
  std::sscanf(shown.c_str(), "limit flags %lu memory %lu processes %lu", &flags, &memory,
              &processes);
  const std::size_t cpu_at = shown.find("cpu flags ");
  if (cpu_at != std::string::npos) {
    std::sscanf(shown.c_str() + cpu_at, "cpu flags %lu rate %lu", &cpu_flags, &rate);
  }
  if (note.find("memory") == std::string::npos) {
    EXPECT_TRUE(flags & JOB_OBJECT_LIMIT_JOB_MEMORY);
    EXPECT_EQ(memory, limits.memory_bytes);
  }
  if (note.find("process") == std::string::npos) {
    EXPECT_TRUE(flags & JOB_OBJECT_LIMIT_ACTIVE_PROCESS);
    EXPECT_EQ(processes, 8u);
  }
  const int cores = static_cast<int>(::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
  if (note.find("CPU") == std::string::npos && jobCpuRate(limits.cpus, cores) > 0) {
    EXPECT_TRUE(cpu_flags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP);
    EXPECT_EQ(static_cast<int>(rate), jobCpuRate(limits.cpus, cores));
  }
}

// Without limits there is nothing to name.
TEST_F(BotJobTest, NoLimitsNoNote) {
  BotProcess bot(startOf("job", BotLimits{}));
  ASSERT_TRUE(bot.started());
  ASSERT_TRUE(waitForEnd(&bot));
  bot.end();
  EXPECT_EQ(bot.limitsNote(), "");
  EXPECT_EQ(bot.outcome(), "exit 0");
}

// A bot that takes more than its limit is stopped by the job and says so;
// where the system does not hold the limit, the note names it and the
// arena ends the bot with all it started.
TEST_F(BotJobTest, ALimitStopsTheBotOrIsNamed) {
  struct Case {
    const char* mode;
    const char* held;  // what the bot prints when no limit stopped it
    const char* kind;  // its name in the note
    BotStop stop;
    const char* verdict;
  } const cases[] = {
      {"memory", "hostile: holding", "memory", BotStop::MEMORY, "memory limit (64 MiB)"},
      {"processes", "processes running", "process", BotStop::PROCESSES, "process limit (8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ::DeleteFileA(log_.c_str());
    BotLimits limits;
    limits.memory_bytes = std::uint64_t{64} << 20;
    limits.processes = 8;
    {
      BotProcess bot(startOf(c.mode, limits));
      ASSERT_TRUE(bot.started());
      const bool ended = waitFor(&bot, c.held);
      bot.end();
      const bool named = bot.limitsNote().find(c.kind) != std::string::npos;
      SCOPED_TRACE(readAll(log_) + "note: " + bot.limitsNote());
      if (named) {
        EXPECT_FALSE(ended);
        EXPECT_EQ(bot.outcome(), "terminated");
        EXPECT_EQ(bot.stop(), BotStop::NONE);
      } else {
        EXPECT_TRUE(ended);
        EXPECT_EQ(bot.stop(), c.stop);
        EXPECT_EQ(bot.verdict(), c.verdict);
      }
    }
    EXPECT_EQ(hostileProcesses(), 0);
  }
}

// The output through the pipe, read on the io_context to its end, and none
// of it in the log.
TEST_F(BotJobTest, OutputThroughThePipeToItsEnd) {
  BotProcess::Start start = startOf("job", BotLimits{});
  start.output = BotProcess::Output::PIPE;
  BotProcess bot(start);
  ASSERT_TRUE(bot.started());
  const int handle = bot.takeOutput();
  ASSERT_GE(handle, 0);
  EXPECT_EQ(bot.takeOutput(), -1);
  asio::io_context io;
  BotPipe pipe(io, handle);
  std::string read;
  bool ended = false;
  pipe.read([&](std::string_view bytes) { read.append(bytes); }, [&] { ended = true; });
  const auto until = std::chrono::steady_clock::now() + kWaitBound;
  while (!ended && std::chrono::steady_clock::now() < until)
    io.run_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(ended);
  EXPECT_NE(read.find("in job 1\r\nfolder "), std::string::npos) << read;
  EXPECT_EQ(readAll(log_), "");
  bot.end();
  EXPECT_EQ(bot.outcome(), "exit 0");
}

// A flood read in part on the io_context, then drained once the arena has
// ended the bot: the bytes come in order, whole lines, and the drain ends.
TEST_F(BotJobTest, AFloodIsDrainedInOrderOnceEnded) {
  BotProcess::Start start = startOf("flood", BotLimits{});
  start.output = BotProcess::Output::PIPE;
  std::string read;
  {
    BotProcess bot(start);
    ASSERT_TRUE(bot.started());
    asio::io_context io;
    BotPipe pipe(io, bot.takeOutput());
    bool ended = false;
    pipe.read([&](std::string_view bytes) { read.append(bytes); }, [&] { ended = true; });
    const auto until = std::chrono::steady_clock::now() + kWaitBound;
    while (read.size() < 1000000 && std::chrono::steady_clock::now() < until)
      io.run_one_for(std::chrono::milliseconds(50));
    bot.end();
    const std::size_t before = read.size();
    pipe.drain(1024, 500);
    EXPECT_GE(read.size(), before);
    io.run_for(std::chrono::milliseconds(100));  // no callback after the drain
    EXPECT_FALSE(ended);
  }
  ASSERT_GE(read.size(), 1000000u);
  // The drawing first, then every line numbered one after the other, but
  // the last, cut by the end.
  std::istringstream lines(read);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "@draw circle 400 300 50");
  unsigned long expected = 0;
  while (std::getline(lines, line) && lines.peek() != EOF) {
    ASSERT_EQ(line.rfind("flood " + std::to_string(expected) + " ", 0), 0u) << line;
    ++expected;
  }
  EXPECT_GT(expected, 1000u);
  EXPECT_EQ(hostileProcesses(), 0);
}

}  // namespace
}  // namespace arena
