/*
 * Checks the filter from within: a forked child loads it, makes each call of one table and sends
 * the error it got as a byte through a pipe, and the test compares the bytes with the table by
 * position. The load happens in a child because a loaded seccomp filter cannot be taken off again,
 * and the test's own process must stay as it was.
 */
#include "arena/bots/sandbox_filter_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/keyctl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace arena {
namespace {

// The error a call gives once the filter is loaded, 0 for none.
struct Call {
  const char* name;
  long (*run)();
  // Sent through the pipe as one byte, so it must lie within 0 to 255.
  int error;
};

long failedWith(long result) { return result < 0 ? errno : 0; }

// Many arguments are null or name nothing real: the filter answers before the kernel looks at
// them, so a refused call gives the table's error whatever they hold.
const Call kCalls[] = {
    {"unshare a user namespace", [] { return failedWith(::unshare(CLONE_NEWUSER)); }, EPERM},
    {"clone a user namespace",
     [] {
       // With no stack given, a child made here would go on from this line as after fork, so it
       // must exit at once or it would run the rest of the table too.
       const long child = ::syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, 0, 0, 0, 0);
       if (child == 0) ::_exit(0);
       if (child > 0) ::waitpid(static_cast<pid_t>(child), nullptr, 0);
       return failedWith(child);
     },
     EPERM},
    // The C library falls back to clone on ENOSYS.
    {"clone3", [] { return failedWith(::syscall(SYS_clone3, nullptr, 0)); }, ENOSYS},
    {"mount",
     [] { return failedWith(::mount("none", "/nowhere-at-all", "tmpfs", 0, nullptr)); }, EPERM},
    {"pivot_root", [] { return failedWith(::syscall(SYS_pivot_root, "/", "/")); }, EPERM},
    {"open_tree", [] { return failedWith(::syscall(SYS_open_tree, AT_FDCWD, "/", 0)); }, EPERM},
    {"keyctl",
     [] {
       return failedWith(
           ::syscall(SYS_keyctl, KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING, 0));
     },
     EPERM},
    {"add_key",
     [] { return failedWith(::syscall(SYS_add_key, "user", "x", "y", 1, KEY_SPEC_SESSION_KEYRING)); },
     EPERM},
    {"io_uring_setup", [] { return failedWith(::syscall(SYS_io_uring_setup, 1, nullptr)); }, EPERM},
    {"userfaultfd", [] { return failedWith(::syscall(SYS_userfaultfd, 0)); }, EPERM},
    {"bpf", [] { return failedWith(::syscall(SYS_bpf, 0, nullptr, 0)); }, EPERM},
    {"perf_event_open",
     [] { return failedWith(::syscall(SYS_perf_event_open, nullptr, 0, -1, -1, 0)); }, EPERM},
    // Process 1 is the sandbox's own in the bot's process namespace.
    {"ptrace attach 1", [] { return failedWith(::ptrace(PTRACE_ATTACH, 1, nullptr, nullptr)); },
     EPERM},
    {"ptrace seize 1", [] { return failedWith(::ptrace(PTRACE_SEIZE, 1, nullptr, nullptr)); },
     EPERM},
    {"process_vm_readv 1",
     [] { return failedWith(::syscall(SYS_process_vm_readv, 1, nullptr, 0, nullptr, 0, 0)); },
     EPERM},
    // Its own processes it may trace (a leak checker stops its threads so).
    {"ptrace its child",
     [] {
       const pid_t child = ::fork();
       if (child == 0) {
         ::pause();
         ::_exit(0);
       }
       const long seized = ::ptrace(PTRACE_SEIZE, child, nullptr, nullptr);
       // Kept now, as kill and waitpid may change errno.
       const int error = errno;
       ::kill(child, SIGKILL);
       ::waitpid(child, nullptr, 0);
       return seized == 0 ? 0L : static_cast<long>(error);
     },
     0},
    // What a program needs goes on as before.
    {"fork",
     [] {
       const pid_t child = ::fork();
       if (child == 0) ::_exit(0);
       int status = -1;
       if (child > 0) ::waitpid(child, &status, 0);
       // The 1 only means failure, not an error number.
       return child > 0 && WIFEXITED(status) ? 0L : 1L;
     },
     0},
    {"getpid", [] { return failedWith(::getpid()); }, 0},
};

// Each call of kCalls in a child that has loaded the filter: what it gave,
// a byte each, in order; or what failed before.
std::string callsUnderTheFilter() {
  int ends[2];
  if (::pipe(ends) != 0) return "no pipe";
  const pid_t child = ::fork();
  // The child leaves by _exit alone, so that it never returns into the test runner.
  if (child == 0) {
    ::close(ends[0]);
    std::string why;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !loadBotFilter(&why)) ::_exit(2);
    for (const Call& call : kCalls) {
      const auto error = static_cast<unsigned char>(call.run());
      if (::write(ends[1], &error, 1) != 1) ::_exit(3);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string got;
  char byte;
  while (::read(ends[0], &byte, 1) == 1) got += byte;
  ::close(ends[0]);
  int status = -1;
  ::waitpid(child, &status, 0);
  // The raw wait status goes into the text: exit code 2 (no filter) reads as 512, 3 (no write) as
  // 768.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "the child ended with " + std::to_string(status);
  }
  return got;
}

TEST(BotFilterTest, RefusesTheWaysOutAndLeavesTheRest) {
  const std::string got = callsUnderTheFilter();
  // The size also tells results from a failure text: the table gives 18 bytes, "no pipe" has 7 and
  // the other text at least 22.
  ASSERT_EQ(got.size(), std::size(kCalls)) << got;
  for (std::size_t i = 0; i < std::size(kCalls); ++i) {
    SCOPED_TRACE(kCalls[i].name);
    // Where char is signed, a byte above 127 would compare as negative without the cast.
    EXPECT_EQ(static_cast<unsigned char>(got[i]), kCalls[i].error)
        << std::strerror(static_cast<unsigned char>(got[i]));
  }
}

}  // namespace
}  // namespace arena
