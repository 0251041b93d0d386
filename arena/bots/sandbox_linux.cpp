// The sandbox is three processes: the one the arena started, which makes
// the namespaces and the bot's view and waits; the first process of the
// new process namespace, which gives it a /proc, starts the program, gives
// up every power it has and reaps what the program leaves; and the program.
// The program is never the namespace's first process, whose signals of
// default action (SIGXFSZ, SIGXCPU, SIGPIPE) the kernel drops: a bot ends
// in the sandbox as out of it.
//
// The view is made on a tmpfs over /tmp, private to the mount namespace,
// and entered with chroot: without CAP_SYS_CHROOT, a descriptor from
// outside or a process outside the root in its process namespace, nothing
// in it can leave it, and the program has none of them.

#include "arena/bots/sandbox_linux.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/keyctl.h>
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

#include "arena/bots/sandbox_filter_linux.h"
#include "arena/common/whole_number.h"

namespace arena {
namespace {

constexpr int kCannotMake = 126;
constexpr int kCannotRun = 127;
// Where the view is made, and where it lies in it: the staging tmpfs
// holds the new root beside an empty file and an empty folder that cover
// the system's secrets.
constexpr char kStage[] = "/tmp";
constexpr char kRoot[] = "/tmp/root";
constexpr char kEmptyFile[] = "/tmp/empty";
constexpr char kEmptyFolder[] = "/tmp/none";
// The system's own, seen read-only: programs, libraries and settings.
const char* const kSystem[] = {"usr", "bin", "sbin", "lib", "lib32", "lib64", "libx32", "etc"};
// What of /etc is covered: passwords, keys and what lets a user act as
// another.
const char* const kSecretFiles[] = {"shadow",  "shadow-",          "gshadow",    "gshadow-",
                                    "sudoers", "security/opasswd", "krb5.keytab"};
const char* const kSecretFolders[] = {"ssh", "sudoers.d", "ssl/private", "munge"};
// Devices a program may expect; /dev holds no other.
const char* const kDevices[] = {"null", "zero", "full", "random", "urandom", "tty"};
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

// `from` and every mount below it bound on `to`, all read-only, nosuid and
// nodev in one call.
void bindReadOnly(const std::string& from, const std::string& to) {
  if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
    throw Failure("cannot bind " + to);
  }
  mount_attr attr{};
  attr.attr_set = MOUNT_ATTR_RDONLY | MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV;
  if (::syscall(SYS_mount_setattr, AT_FDCWD, to.c_str(), AT_RECURSIVE, &attr, sizeof attr) != 0) {
    throw Failure("cannot make " + to + " read-only");
  }
}

void mountFresh(const char* type, const std::string& on, unsigned long flags,
                const std::string& options) {
  if (::mount(type, on.c_str(), type, flags, options.c_str()) != 0) {
    throw Failure("cannot mount " + std::string(type) + " on " + on);
  }
}

void remountReadOnly(const std::string& on) {
  if (::mount(nullptr, on.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | kWritable, nullptr) != 0) {
    throw Failure("cannot make " + on + " read-only");
  }
}

// The folders from the root down to `path` (under the root) that are
// missing, made: the bot's folder may lie in one that is hidden, which is
// empty, or in none that the view shows.
void makeWay(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) throw Failure("cannot make " + part);
    if (slash == std::string::npos) return;
  }
}

// An empty file at `path`, for a file to be bound on, that none but root
// may open.
void makeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0);
  if (fd < 0 && errno != EEXIST) throw Failure("cannot make " + path);
  if (fd >= 0) ::close(fd);
}

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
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

// A path of the system's, opened before the view covers /tmp, where it
// may lie.
struct Opened {
  std::string path;
  int fd;
  bool folder;
};

Opened openPath(const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  struct stat about {};
  if (fd < 0 || ::fstat(fd, &about) != 0) throw Failure("cannot open " + path);
  return {path, fd, S_ISDIR(about.st_mode)};
}

std::string fdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The system's programs, libraries and settings; the links of a merged
// /usr as links.
void showSystem(const std::string& root) {
  for (const char* name : kSystem) {
    const std::string from = std::string("/") + name;
    const std::string to = root + from;
    struct stat about {};
    if (::lstat(from.c_str(), &about) != 0) continue;
    if (S_ISLNK(about.st_mode)) {
      char target[4096];
      const ssize_t length = ::readlink(from.c_str(), target, sizeof target - 1);
      if (length < 0 || ::symlink(std::string(target, static_cast<std::size_t>(length)).c_str(),
                                  to.c_str()) != 0) {
        throw Failure("cannot link " + to);
      }
      continue;
    }
    if (!S_ISDIR(about.st_mode)) continue;
    if (::mkdir(to.c_str(), 0755) != 0) throw Failure("cannot make " + to);
    if (std::string(name) != "etc") {
      bindReadOnly(from, to);
      continue;
    }
    if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      throw Failure("cannot bind " + to);
    }
    for (const char* secret : kSecretFiles) {
      const std::string path = to + "/" + secret;
      if (::lstat(path.c_str(), &about) == 0 && S_ISREG(about.st_mode)) {
        bind(kEmptyFile, path, MS_RDONLY | kWritable);
      }
    }
    for (const char* secret : kSecretFolders) {
      const std::string path = to + "/" + secret;
      if (::lstat(path.c_str(), &about) == 0 && S_ISDIR(about.st_mode)) {
        bind(kEmptyFolder, path, MS_RDONLY | kWritable);
      }
    }
    bindReadOnly(to, to);
  }
}

// A /dev of a few devices, links to the program's own descriptors and a
// /dev/shm; /tmp, /run and the place of /proc.
void showDevicesAndPlaces(const std::string& root) {
  const std::string dev = root + "/dev";
  makeWay(dev);
  mountFresh("tmpfs", dev, MS_NOSUID | MS_NOEXEC, "mode=0755");
  for (const char* device : kDevices) {
    const std::string from = std::string("/dev/") + device;
    if (::access(from.c_str(), F_OK) != 0) continue;
    makeFile(dev + "/" + device);
    bind(from, dev + "/" + device, MS_RDONLY | MS_NOSUID);
  }
  const struct {
    const char* name;
    const char* target;
  } links[] = {{"fd", "/proc/self/fd"},
               {"stdin", "/proc/self/fd/0"},
               {"stdout", "/proc/self/fd/1"},
               {"stderr", "/proc/self/fd/2"}};
  for (const auto& link : links) {
    if (::symlink(link.target, (dev + "/" + link.name).c_str()) != 0) {
      throw Failure("cannot link " + dev + "/" + link.name);
    }
  }
  makeWay(dev + "/shm");
  mountFresh("tmpfs", dev + "/shm", kWritable, "mode=1777");
  remountReadOnly(dev);
  makeWay(root + "/proc");
  makeWay(root + "/tmp");
  mountFresh("tmpfs", root + "/tmp", kWritable, "mode=1777");
  makeWay(root + "/run");
  mountFresh("tmpfs", root + "/run", MS_RDONLY | kWritable | MS_NOEXEC, "mode=0755");
}

// The bot's view of the system, made in the mount namespace just made and
// entered.
void makeView(const SandboxPlan& plan) {
  // Nothing done here reaches the system's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    throw Failure("cannot make the mounts private");
  }
  // Taken before anything covers them: they may lie in /tmp.
  std::vector<Opened> readable;
  for (const std::string& path : plan.readable) readable.push_back(openPath(path));
  const Opened own = openPath(plan.folder);
  if (!own.folder) throw Failure("cannot use " + plan.folder + " as the bot's folder");
  mountFresh("tmpfs", kStage, kWritable, "mode=0755");
  const std::string root = kRoot;
  makeWay(root);
  makeWay(kEmptyFolder);
  makeFile(kEmptyFile);
  showSystem(root);
  showDevicesAndPlaces(root);
  for (const Opened& path : readable) {
    if (path.folder) {
      makeWay(root + path.path);
    } else {
      makeWay(root + parentOf(path.path));
      makeFile(root + path.path);
    }
    bindReadOnly(fdPath(path.fd), root + path.path);
    ::close(path.fd);
  }
  std::vector<std::string> covered;
  for (const std::string& path : plan.hidden) {
    struct stat about {};
    if (::stat((root + path).c_str(), &about) != 0 || !S_ISDIR(about.st_mode)) continue;
    mountFresh("tmpfs", root + path, kWritable, "mode=0755");
    covered.push_back(root + path);
  }
  makeWay(root + plan.working);
  makeWay(root + plan.folder);
  bind(fdPath(own.fd), root + plan.folder, kWritable);
  ::close(own.fd);
  for (const std::string& path : covered) remountReadOnly(path);
  remountReadOnly(kStage);
  if (::chroot(kRoot) != 0 || ::chdir("/") != 0) throw Failure("cannot enter the bot's view");
}

// Drops every capability from the bounding set, and with it every
// capability a program run from here could gain.
bool dropBoundingSet() {
  for (int cap = 0; cap <= CAP_LAST_CAP; ++cap) {
    if (::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) != 1) continue;
    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
  }
  return true;
}

bool dropCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  return ::syscall(SYS_capset, &header, none) == 0;
}

// Becomes the plan's user, when it names one: no group beside its own.
bool becomeUser(const SandboxPlan& plan) {
  if (plan.uid < 0) return true;
  const auto uid = static_cast<uid_t>(plan.uid);
  const auto gid = static_cast<gid_t>(plan.gid);
  return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
         ::setresuid(uid, uid, uid) == 0;
}

// The pipes and sockets the program is given as its standard streams, the
// arena's, made its user's: opened again by name (/dev/stdout), as a
// shell script may, they would be refused to it.
void giveStreams(const SandboxPlan& plan) {
  if (plan.uid < 0) return;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat about {};
    if (::fstat(fd, &about) != 0 || !(S_ISFIFO(about.st_mode) || S_ISSOCK(about.st_mode))) {
      continue;
    }
    // Where it cannot be, the program still writes them as they are.
    (void)::fchown(fd, static_cast<uid_t>(plan.uid), static_cast<gid_t>(plan.gid));
  }
}

// Ends the program's powers before it runs: the plan's user, no
// capability now or after an exec and no way to gain one, a session
// keyring of its own in place of the arena's, and the filter. A failure
// is said and ends the process.
void confineProgram(const SandboxPlan& plan) {
  giveStreams(plan);
  if (!dropBoundingSet()) std::_Exit(Failure("cannot drop the capabilities").say());
  if (!becomeUser(plan)) std::_Exit(Failure("cannot become the bot's user").say());
  if (!dropCapabilities() || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    std::_Exit(Failure("cannot drop the capabilities").say());
  }
  if (::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) < 0 && errno != ENOSYS) {
    std::_Exit(Failure("cannot make a session keyring").say());
  }
  std::string why;
  if (!loadBotFilter(&why)) {
    std::fprintf(stderr, "kelvanor-sandbox: %s\n", why.c_str());
    std::_Exit(kCannotMake);
  }
}

[[noreturn]] void execProgram(const SandboxPlan& plan) {
  std::vector<std::string> words = plan.command;
  if (!plan.argv0.empty()) words.front() = plan.argv0;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ::execv(plan.command.front().c_str(), argv.data());
  Failure("cannot run " + plan.command.front()).say();
  std::_Exit(kCannotRun);
}

[[noreturn]] void runProgram(const SandboxPlan& plan) {
  // A session of its own: no terminal to push input into.
  ::setsid();
  if (::chdir(plan.working.c_str()) != 0) {
    std::_Exit(Failure("cannot enter " + plan.working).say());
  }
  ::setenv("HOME", plan.folder.c_str(), 1);
  ::setenv("TMPDIR", "/tmp", 1);
  confineProgram(plan);
  execProgram(plan);
}

// The first process, once the program runs: the program's user, with no
// capability and not dumpable, so that the program can neither trace it
// nor read its memory. It keeps what it needs: to reap, and to pass
// signals on to processes of the program's user.
void giveUpPowers(const SandboxPlan& plan, int outer_alive) {
  if (!dropBoundingSet() || !becomeUser(plan) || !dropCapabilities()) {
    throw Failure("cannot drop the first process's capabilities");
  }
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // A change of user clears the parent's death signal: set again, and the
  // outer process looked at again, which may have gone in between.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  pollfd gone{outer_alive, POLLIN, 0};
  if (::poll(&gone, 1, 0) != 0) throw Failure("the arena has gone");
  ::close(outer_alive);
}

// The namespace's first process: its /proc, the program, and every
// process the program leaves, reaped until the program has ended.
int runFirst(const SandboxPlan& plan, int outer_alive) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The outer process keeps the other end open; if it has already gone,
  // nothing would end this namespace.
  pollfd gone{outer_alive, POLLIN, 0};
  if (::poll(&gone, 1, 0) != 0) return kCannotMake;
  // Read-only: no file of /proc is written from here (/proc/sys among
  // them).
  mountFresh("proc", "/proc", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, "");
  const pid_t program = ::fork();
  if (program < 0) throw Failure("cannot start the program");
  if (program == 0) {
    ::close(outer_alive);
    runProgram(plan);
  }
  passSignalsTo(-1);
  giveUpPowers(plan, outer_alive);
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
  // The view's folders open to the bot's user whatever the arena's mask;
  // the program gets the arena's.
  const mode_t mask = ::umask(022);
  makeView(plan);
  ::umask(mask);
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

// UID:GID, each a whole number an id may be.
bool parseUser(const std::string& text, long* uid, long* gid) {
  const std::size_t colon = text.find(':');
  long long user = 0;
  long long group = 0;
  constexpr long long kMost = 4294967294LL;  // (uid_t)-1 means "no change"
  if (colon == std::string::npos || !parseWholeNumber(text.substr(0, colon), 0, kMost, &user) ||
      !parseWholeNumber(text.substr(colon + 1), 0, kMost, &group)) {
    return false;
  }
  *uid = static_cast<long>(user);
  *gid = static_cast<long>(group);
  return true;
}

}  // namespace

bool parseSandboxWords(const std::vector<std::string>& words, SandboxPlan* plan,
                       std::string* error) {
  *plan = SandboxPlan();
  std::size_t at = 0;
  if (!words.empty() && words.front() == "--in-place") {
    plan->in_place = true;
    at = 1;
  }
  for (; at < words.size() && words[at] != "--"; at += 2) {
    const std::string& flag = words[at];
    if (at + 1 >= words.size()) {
      *error = flag + " needs a value";
      return false;
    }
    const std::string& value = words[at + 1];
    const bool path = flag != "--argv0" && flag != "--user";
    if (plan->in_place && path) {
      *error = flag + " is not for --in-place";
      return false;
    }
    if (flag == "--folder") {
      plan->folder = value;
    } else if (flag == "--chdir") {
      plan->working = value;
    } else if (flag == "--see") {
      plan->readable.push_back(value);
    } else if (flag == "--hide") {
      plan->hidden.push_back(value);
    } else if (flag == "--argv0") {
      plan->argv0 = value;
    } else if (flag == "--user") {
      if (!parseUser(value, &plan->uid, &plan->gid)) {
        *error = "--user needs UID:GID";
        return false;
      }
    } else {
      *error = "unknown flag " + flag;
      return false;
    }
    if (path && (value.empty() || value.front() != '/')) {
      *error = flag + " needs an absolute path";
      return false;
    }
  }
  if (!plan->in_place && (plan->folder.empty() || plan->working.empty())) {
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
  if (plan.in_place) {
    confineProgram(plan);
    execProgram(plan);
  }
  try {
    return runOuter(plan);
  } catch (const Failure& failure) {
    return failure.say();
  }
}

}  // namespace arena
