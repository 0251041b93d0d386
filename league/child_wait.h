// Waiting for the first of a set of child processes to end, or for a signal
// that ends the league, whichever comes first, with no gap between looking
// at the signal's flag and blocking: a signal that comes just before the
// wait ends it as surely as one that comes during it. POSIX.
#ifndef KELVANOR_LEAGUE_CHILD_WAIT_H_
#define KELVANOR_LEAGUE_CHILD_WAIT_H_

#include <csignal>
#include <set>

namespace league {

// Lets a child's end wake a wait: SIGCHLD gets a handler that does
// nothing (its default is to be discarded). Once per process, before the
// first waitForChild; a child that is not to keep it sets SIGCHLD back to
// SIG_DFL.
void wakeOnChildEnd();

struct ChildEnd {
  enum class Outcome {
    ENDED,        // `pid` ended with `status` (from waitpid)
    INTERRUPTED,  // `*interrupted` was set before any of them ended
    NONE_LEFT,    // no child of this process is left to wait for
    TIMED_OUT,    // none of them ended within the time given
  };
  Outcome outcome = Outcome::NONE_LEFT;
  int pid = -1;
  int status = 0;
  double cpu_ms = 0;  // ENDED: the CPU the child and the children it waited for used
};

// Reaps children until one of `children` ends, and takes it out of the set;
// or returns INTERRUPTED as soon as `*interrupted` is set, by a handler of
// SIGINT or SIGTERM, while none of them has ended, or TIMED_OUT once
// `timeout_ms` (when 0 or more) have passed. Children that are not in the set
// are reaped and passed over.
ChildEnd waitForChild(std::set<int>* children, const volatile std::sig_atomic_t* interrupted,
                      int timeout_ms = -1);

// The children of a league, waited for as waitForChild does, except that an
// interrupt cuts one wait short, not every wait after it: once it has been
// told, the waits wait for the children asked to end.
class ChildWaiter {
 public:
  // `interrupted` must remain live while the waiter is.
  explicit ChildWaiter(const volatile std::sig_atomic_t* interrupted)
      : interrupted_(interrupted) {}

  void add(int pid) { children_.insert(pid); }
  // The children not yet seen to end.
  const std::set<int>& children() const { return children_; }
  ChildEnd wait(int timeout_ms = -1);

 private:
  const volatile std::sig_atomic_t* interrupted_;
  bool told_ = false;
  std::set<int> children_;
};

}  // namespace league

#endif  // KELVANOR_LEAGUE_CHILD_WAIT_H_
