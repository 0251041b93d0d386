#include "league/child_wait.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>

namespace league {
namespace {

void onChildEnd(int) {}

double cpuMs(const rusage& used) {
  const auto ms = [](const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; };
  return ms(used.ru_utime) + ms(used.ru_stime);
}

}  // namespace

void wakeOnChildEnd() {
  struct sigaction action {};
  action.sa_handler = onChildEnd;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  ::sigaction(SIGCHLD, &action, nullptr);
}

ChildEnd waitForChild(std::set<int>* children, const volatile std::sig_atomic_t* interrupted,
                      int timeout_ms) {
  // The signals stay blocked while the flag is looked at and the children
  // polled; ppoll lets them in and blocks in one step, so that one that
  // came after the look wakes it at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  sigset_t waited, before;
  sigemptyset(&waited);
  sigaddset(&waited, SIGINT);
  sigaddset(&waited, SIGTERM);
  sigaddset(&waited, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &waited, &before);
  ChildEnd end;
  for (;;) {
    int status = 0;
    rusage used{};
    const pid_t pid = ::wait4(-1, &status, WNOHANG, &used);
    if (pid > 0) {
      if (children->erase(pid) == 0) continue;  // a child that is not waited for
      end.outcome = ChildEnd::Outcome::ENDED;
      end.pid = pid;
      end.status = status;
      end.cpu_ms = cpuMs(used);
      break;
    }
    if (pid < 0 && errno != EINTR) break;  // no child left
    if (*interrupted != 0) {
      end.outcome = ChildEnd::Outcome::INTERRUPTED;
      break;
    }
    if (pid != 0) continue;
    if (timeout_ms < 0) {
      ::sigsuspend(&before);
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      end.outcome = ChildEnd::Outcome::TIMED_OUT;
      break;
    }
    const timespec wait{static_cast<time_t>(left.count() / 1000000000),
                        static_cast<long>(left.count() % 1000000000)};
    ::ppoll(nullptr, 0, &wait, &before);
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return end;
}

ChildEnd ChildWaiter::wait(int timeout_ms) {
  static const volatile std::sig_atomic_t kNever = 0;
  const ChildEnd end = waitForChild(&children_, told_ ? &kNever : interrupted_, timeout_ms);
  if (end.outcome == ChildEnd::Outcome::INTERRUPTED) told_ = true;
  return end;
}

}  // namespace league
