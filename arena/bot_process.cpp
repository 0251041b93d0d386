/*
 * Runs a command in a forked shell and follows it through a process id and a wait status. A failed
 * log open or fork leaves pid_ at -1, which poll() and end() treat as nothing left to do. Only
 * those two reap, so outcome() says "running" until one of them has seen the end.
 */
#include "arena/bot_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace arena {

BotProcess::BotProcess(const std::string& command, const std::string& log_path) {
  const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) return;
  const pid_t child = ::fork();
  if (child == 0) {
    // A group of its own, so that stopping it reaches whatever the shell started.
    ::setpgid(0, 0);
    const int nothing = ::open("/dev/null", O_RDONLY);
    if (nothing >= 0) ::dup2(nothing, STDIN_FILENO);
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(log);
  if (child < 0) return;
  ::setpgid(child, child);
  pid_ = child;
}

BotProcess::~BotProcess() { end(); }

bool BotProcess::poll() {
  if (pid_ <= 0 || ended_) return true;
  if (::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
  return ended_;
}

void BotProcess::end() {
  // poll() goes first: once reaped, the id may be reused, and the kill could hit another group.
  if (pid_ <= 0 || poll()) return;
  ::kill(-pid_, SIGKILL);
  if (::waitpid(pid_, &status_, 0) == pid_) ended_ = true;
}

std::string BotProcess::outcome() const {
  if (pid_ <= 0) return "not started";
  if (!ended_) return "running";
  if (WIFEXITED(status_)) return "exit " + std::to_string(WEXITSTATUS(status_));
  if (WIFSIGNALED(status_)) return "signal " + std::to_string(WTERMSIG(status_));
  return "ended";
}

}  // namespace arena
