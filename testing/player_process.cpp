#include "testing/player_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

extern char** environ;

namespace kelvanor {
namespace testing_support {

namespace {

// Appends what can be read from `fd` now; false once it has reached its end.
bool readAvailable(int fd, std::string* into) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into->append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

void recordEnd(int raw, const rusage& usage, PlayerRun* run) {
  run->ended = std::chrono::steady_clock::now();
  if (WIFEXITED(raw)) {
    run->exited = true;
    run->status = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    run->signal = WTERMSIG(raw);
  }
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  run->cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The process's own peak resident size (VmHWM). The kernel's figure at the
// end counts the memory of the test that started it, so it is read while the
// process runs.
long peakResidentKb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

}  // namespace

// Spawned rather than forked, so that the child never holds a copy of the
// test's memory, which would count in its peak resident size.
PlayerProcess::PlayerProcess(const std::vector<std::string>& command) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) < 0) return;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Only the standard three: what the test's own harness left open is not
  // the player's to count.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (error != 0) {
    ::close(out[0]);
    return;
  }
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  pid_ = child;
  out_ = out[0];
}

PlayerProcess::~PlayerProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

PlayerRun PlayerProcess::wait(std::chrono::milliseconds time_out) {
  PlayerRun run;
  if (pid_ <= 0) return run;
  // Poll the pipe and the child together: a helper process of the child may
  // keep the pipe open after the child itself has ended.
  const auto deadline = std::chrono::steady_clock::now() + time_out;
  bool open = true;
  int raw = 0;
  rusage usage{};
  for (;;) {
    if (open) open = readAvailable(out_, &run.output);
    run.max_rss_kb = std::max(run.max_rss_kb, peakResidentKb(pid_));
    if (::wait4(pid_, &raw, WNOHANG, &usage) == pid_) {
      recordEnd(raw, usage, &run);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      run.timed_out = true;
      ::kill(pid_, SIGKILL);
      ::wait4(pid_, &raw, 0, &usage);
      break;
    }
    pollfd watched{out_, POLLIN, 0};
    ::poll(&watched, open ? 1 : 0, 5);
  }
  pid_ = -1;
  if (open) readAvailable(out_, &run.output);
  return run;
}

PlayerRun runPlayer(const std::vector<std::string>& command, std::chrono::milliseconds time_out) {
  return PlayerProcess(command).wait(time_out);
}

}  // namespace testing_support
}  // namespace kelvanor
