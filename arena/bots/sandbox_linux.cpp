// The sandbox is three processes: the one the arena started, which makes
// the namespaces and the mounts and waits; the first process of the new
// process namespace, which gives it a /proc, starts the program and reaps
// what it leaves; and the program. The program is never the namespace's
// first process, whose signals of default action (SIGXFSZ, SIGXCPU,
// SIGPIPE) the kernel drops: a bot ends in the sandbox as out of it.

#include "arena/bots/sandbox_linux.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/mount.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace arena {
namespace {

constexpr int kCannotMake = 126;
constexpr int kCannotRun = 127;
// Devices a program may expect; every other one of the system's /dev is
// there by name but cannot be opened (nodev).
const char* const kDevices[] = {"/dev/null", "/dev/zero", "/dev/full",
                                "/dev/random", "/dev/urandom", "/dev/tty"};
constexpr unsigned long kWritable = MS_NOSUID | MS_NODEV;

// What failed, said on standard error, where the arena's log of the bot
// takes it.
class Failure {
 public:
  explicit Failure(std::string what) : what_(std::move(what)), error_(errno) {}
  int say() const {
    std::fprintf(stderr, "kelvanor-sandbox: %s: %s\n", what_.c_str(), std::strerror(error_));
    return kCannotMake;
  }

 private:
  std::string what_;
  int error_;
};

bool writeWhole(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// `from` bound on `to` with exactly `flags` (of MS_RDONLY, MS_NOSUID,
// MS_NODEV, MS_NOEXEC): the bind takes its source's flags, the remount
// sets them.
void bind(const std::string& from, const std::string& to, unsigned long flags) {
  if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      ::mount(nullptr, to.c_str(), nullptr, MS_REMOUNT | MS_BIND | flags, nullptr) != 0) {
    throw Failure("cannot bind " + to);
  }
}

void mountFresh(const char* type, const std::string& on, unsigned long flags,
                const std::string& options) {
  if (::mount(type, on.c_str(), type, flags, options.c_str()) != 0) {
    throw Failure("cannot mount " + std::string(type) + " on " + on);
  }
}

// The folders from / down to `path` that are missing, made: the bot's
// folder may lie in one that is hidden, which is empty.
void makeWay(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) throw Failure("cannot make " + part);
    if (slash == std::string::npos) return;
  }
}

int statusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kCannotMake;
}

// Where SIGTERM, SIGINT and SIGHUP go on: a process, or every process of
// the namespace (-1) but the one that passes them.
volatile sig_atomic_t pass_to = 0;

void passOn(int sig) {
  if (pass_to != 0) ::kill(static_cast<pid_t>(pass_to), sig);
}

void passSignalsTo(pid_t pid) {
  pass_to = pid;
  struct sigaction action {};
  action.sa_handler = passOn;
  ::sigemptyset(&action.sa_mask);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

// The system's tree as the bot sees it, in the mount namespace just made.
void makeTree(const SandboxPlan& plan, bool own_users) {
  // Nothing done here reaches the system's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    throw Failure("cannot make the mounts private");
  }
  // Taken before anything covers them: the system's /tmp, the lower layer
  // of the bot's, and the bot's folder, which may lie inside /tmp or in a
  // hidden folder.
  const int tmp = ::open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
  const int own = ::open(plan.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (tmp < 0 || own < 0) throw Failure("cannot open /tmp and " + plan.folder);
  mount_attr attr{};
  attr.attr_set = MOUNT_ATTR_RDONLY | MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV;
  if (::syscall(SYS_mount_setattr, AT_FDCWD, "/", AT_RECURSIVE, &attr, sizeof attr) != 0) {
    throw Failure("cannot make the system read-only");
  }
  // /tmp: what the system has there, with writes in memory of the bot's
  // own. The upper layer lies in a tmpfs that the overlay then covers.
  mountFresh("tmpfs", "/tmp", kWritable, "mode=1777");
  if (::mkdir("/tmp/.upper", 0755) != 0 || ::mkdir("/tmp/.work", 0755) != 0) {
    throw Failure("cannot make /tmp's layers");
  }
  std::string layers = "lowerdir=/proc/self/fd/" + std::to_string(tmp) +
                       ",upperdir=/tmp/.upper,workdir=/tmp/.work";
  // Without the system's trusted attributes, the overlay keeps its own in
  // the user's.
  if (own_users) layers += ",userxattr";
  mountFresh("overlay", "/tmp", kWritable, layers);
  ::close(tmp);
  for (const std::string& path : plan.hidden) mountFresh("tmpfs", path, kWritable, "mode=0755");
  mountFresh("tmpfs", "/dev/shm", kWritable, "mode=1777");
  for (const char* device : kDevices) {
    if (::access(device, F_OK) == 0) bind(device, device, MS_RDONLY | MS_NOSUID);
  }
  makeWay(plan.folder);
  bind("/proc/self/fd/" + std::to_string(own), plan.folder, kWritable);
  ::close(own);
}

// Ends the program's powers: no capability now or after an exec, and no
// way to gain one (setuid programs are nosuid here anyway).
bool dropPowers() {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  for (int cap = 0; cap <= CAP_LAST_CAP; ++cap) {
    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL) return false;
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  return ::syscall(SYS_capset, &header, none) == 0;
}

[[noreturn]] void runProgram(const SandboxPlan& plan, const std::vector<char*>& argv) {
  // A session of its own: no terminal to push input into.
  ::setsid();
  if (::chdir(plan.working.c_str()) != 0) {
    std::_Exit(Failure("cannot enter " + plan.working).say());
  }
  ::setenv("HOME", plan.folder.c_str(), 1);
  ::setenv("TMPDIR", "/tmp", 1);
  if (!dropPowers()) std::_Exit(Failure("cannot drop the capabilities").say());
  ::execv(plan.command.front().c_str(), argv.data());
  Failure("cannot run " + plan.command.front()).say();
  std::_Exit(kCannotRun);
}

// The namespace's first process: its /proc, the program, and every
// process the program leaves, reaped until the program has ended.
int runFirst(const SandboxPlan& plan, int outer_alive) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The outer process keeps the other end open; if it has already gone,
  // nothing would end this namespace.
  pollfd gone{outer_alive, POLLIN, 0};
  if (::poll(&gone, 1, 0) != 0) return kCannotMake;
  ::close(outer_alive);
  // Read-only: no file of /proc is written from here (/proc/sys among
  // them, which a program of the user root could write without any
  // capability).
  mountFresh("proc", "/proc", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, "");
  std::vector<char*> argv;
  std::string argv0 = plan.argv0.empty() ? plan.command.front() : plan.argv0;
  argv.push_back(argv0.data());
  std::vector<std::string> words(plan.command.begin() + 1, plan.command.end());
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t program = ::fork();
  if (program < 0) throw Failure("cannot start the program");
  if (program == 0) runProgram(plan, argv);
  passSignalsTo(-1);
  for (;;) {
    int status = 0;
    const pid_t ended = ::wait(&status);
    if (ended == program) return statusOf(status);
    if (ended < 0 && errno != EINTR) return kCannotMake;
  }
}

int runOuter(const SandboxPlan& plan) {
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) return kCannotMake;  // the arena has gone
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  // The user root needs no user namespace, and one would give it none of
  // the system's own files to bind.
  const bool own_users = ::geteuid() != 0;
  int kinds = CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWIPC | CLONE_NEWUTS | CLONE_NEWCGROUP;
  if (own_users) kinds |= CLONE_NEWUSER;
  if (::unshare(kinds) != 0) throw Failure("cannot make the namespaces");
  if (own_users && (!writeWhole("/proc/self/setgroups", "deny") ||
                    !writeWhole("/proc/self/uid_map", std::to_string(uid) + " " +
                                                          std::to_string(uid) + " 1") ||
                    !writeWhole("/proc/self/gid_map", std::to_string(gid) + " " +
                                                          std::to_string(gid) + " 1"))) {
    throw Failure("cannot map the user");
  }
  makeTree(plan, own_users);
  int alive[2];
  if (::pipe2(alive, O_CLOEXEC) != 0) throw Failure("cannot start");
  const pid_t first = ::fork();
  if (first < 0) throw Failure("cannot start");
  if (first == 0) {
    ::close(alive[1]);
    try {
      std::_Exit(runFirst(plan, alive[0]));
    } catch (const Failure& failure) {
      std::_Exit(failure.say());
    }
  }
  ::close(alive[0]);
  passSignalsTo(first);
  int status = 0;
  while (::waitpid(first, &status, 0) < 0) {
    if (errno != EINTR) return kCannotMake;
  }
  return statusOf(status);
}

}  // namespace

bool parseSandboxWords(const std::vector<std::string>& words, SandboxPlan* plan,
                       std::string* error) {
  *plan = SandboxPlan();
  std::size_t at = 0;
  for (; at < words.size() && words[at] != "--"; at += 2) {
    const std::string& flag = words[at];
    if (at + 1 >= words.size()) {
      *error = flag + " needs a value";
      return false;
    }
    const std::string& value = words[at + 1];
    if (flag == "--folder") {
      plan->folder = value;
    } else if (flag == "--chdir") {
      plan->working = value;
    } else if (flag == "--hide") {
      plan->hidden.push_back(value);
    } else if (flag == "--argv0") {
      plan->argv0 = value;
    } else {
      *error = "unknown flag " + flag;
      return false;
    }
    if (flag != "--argv0" && (value.empty() || value.front() != '/')) {
      *error = flag + " needs an absolute path";
      return false;
    }
  }
  if (plan->folder.empty() || plan->working.empty()) {
    *error = "--folder and --chdir are needed";
    return false;
  }
  if (at + 1 >= words.size()) {
    *error = "no program after --";
    return false;
  }
  plan->command.assign(words.begin() + static_cast<long>(at) + 1, words.end());
  return true;
}

int runSandboxed(const SandboxPlan& plan) {
  try {
    return runOuter(plan);
  } catch (const Failure& failure) {
    return failure.say();
  }
}

}  // namespace arena
