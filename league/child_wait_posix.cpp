#include "league/child_wait.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

namespace league {
namespace {

void onChildEnd(int) {}

}  // namespace

void wakeOnChildEnd() {
  struct sigaction action {};
  action.sa_handler = onChildEnd;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  ::sigaction(SIGCHLD, &action, nullptr);
}

ChildEnd waitForChild(std::set<int>* children, const volatile std::sig_atomic_t* interrupted) {
  // The signals stay blocked while the flag is looked at and the children
  // polled; sigsuspend lets them in and blocks in one step, so that one
  // that came after the look wakes it at once.
  sigset_t waited, before;
  sigemptyset(&waited);
  sigaddset(&waited, SIGINT);
  sigaddset(&waited, SIGTERM);
  sigaddset(&waited, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &waited, &before);
  ChildEnd end;
  for (;;) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid > 0) {
      if (children->erase(pid) == 0) continue;  // a child that is not waited for
      end.outcome = ChildEnd::Outcome::ENDED;
      end.pid = pid;
      end.status = status;
      break;
    }
    if (pid < 0 && errno != EINTR) break;  // no child left
    if (*interrupted != 0) {
      end.outcome = ChildEnd::Outcome::INTERRUPTED;
      break;
    }
    if (pid == 0) ::sigsuspend(&before);
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return end;
}

ChildEnd ChildWaiter::wait() {
  static const volatile std::sig_atomic_t kNever = 0;
  const ChildEnd end = waitForChild(&children_, told_ ? &kNever : interrupted_);
  if (end.outcome == ChildEnd::Outcome::INTERRUPTED) told_ = true;
  return end;
}

}  // namespace league
