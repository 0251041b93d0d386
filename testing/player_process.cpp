#include "testing/player_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

void recordStatus(int raw, PlayerRun* run) {
  if (WIFEXITED(raw)) {
    run->exited = true;
    run->status = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    run->signal = WTERMSIG(raw);
  }
}

}  // namespace

PlayerRun runPlayer(const std::vector<std::string>& command, std::chrono::milliseconds time_out) {
  PlayerRun run;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) < 0) return run;

  const pid_t child = ::fork();
  if (child < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return run;
  }
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    const int nothing = ::open("/dev/null", O_RDONLY);
    if (nothing >= 0) ::dup2(nothing, STDIN_FILENO);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    std::perror("exec");
    ::_exit(127);
  }
  ::close(out[1]);
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);

  // Poll the pipe and the child together: a helper process of the child may
  // keep the pipe open after the child itself has ended.
  const auto deadline = std::chrono::steady_clock::now() + time_out;
  bool open = true;
  for (;;) {
    if (open) open = readAvailable(out[0], &run.output);
    int raw = 0;
    const pid_t done = ::waitpid(child, &raw, WNOHANG);
    if (done == child) {
      recordStatus(raw, &run);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      run.timed_out = true;
      ::kill(child, SIGKILL);
      ::waitpid(child, &raw, 0);
      break;
    }
    pollfd watched{out[0], POLLIN, 0};
    ::poll(&watched, open ? 1 : 0, 10);
  }
  if (open) readAvailable(out[0], &run.output);
  ::close(out[0]);
  return run;
}

}  // namespace testing_support
}  // namespace kelvanor
