// Player processes on Linux. close_range needs Linux 5.9; older kernels get a
// loop over the descriptor limit instead.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arena/bots/bot_cgroups.h"
#include "arena/bots/bot_environment.h"
#include "arena/bots/bot_process.h"
#include "arena/common/file_descriptor.h"

extern char** environ;

namespace arena {
namespace {

constexpr std::chrono::milliseconds kEndPollInterval{5};
// Where close_range is missing, the child closes descriptors one at a time up
// to the descriptor limit, but no further than this.
constexpr long kMaxDescriptorsClosed = 65536;

// Everything from here to execl runs in the child between fork and exec, where
// only async-signal-safe calls are allowed: nothing allocates, and every value
// it needs was made before fork.
struct ChildSetup {
  const char* program;      // what runs: the shell, or the wrapper
  const char* const* argv;  // the wrapper's words, then sh -c COMMAND, then null
  const char* const* envp;  // its environment, up to a null
  const char* folder;       // its working directory, or null for the arena's
  const char* const* cgroup_procs;  // the cgroup.procs files to join, or null
  RlimitFloor floor;
  int nothing;  // /dev/null, close-on-exec
  int log;      // close-on-exec
  long descriptor_limit;
  struct sigaction default_action;
  sigset_t no_signals;
};

// Writes `text` (a literal) to standard error and ends the child.
template <std::size_t N>
[[noreturn]] void failChild(const char (&text)[N], int status) {
  const ssize_t ignored = ::write(STDERR_FILENO, text, N - 1);
  (void)ignored;
  ::_exit(status);
}

// dup2 onto itself keeps the close-on-exec flag, which would leave the stream
// closed after exec; that happens when the arena runs with 0, 1 or 2 closed.
void giveTo(int from, int to) {
  if (from == to) {
    ::fcntl(to, F_SETFD, 0);
  } else {
    ::dup2(from, to);
  }
}

[[noreturn]] void runChild(const ChildSetup& setup) {
  ::setpgid(0, 0);
  // /dev/null was opened before the log, so when 0 was free it is `nothing`
  // and the log is never 0: no source is overwritten before it is used.
  giveTo(setup.nothing, STDIN_FILENO);
  giveTo(setup.log, STDOUT_FILENO);
  giveTo(setup.log, STDERR_FILENO);
  if (::close_range(3, ~0U, 0) != 0) {
    for (int fd = 3; fd < setup.descriptor_limit; ++fd) ::close(fd);
  }
  // Ignored signals stay ignored across exec, and the arena ignores or blocks
  // some; a player starts with the defaults. Invalid numbers just fail.
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &setup.default_action, nullptr);
  ::sigprocmask(SIG_SETMASK, &setup.no_signals, nullptr);
  // A bot runs under its limits or not at all.
#if defined(__linux__)
  if (setup.cgroup_procs != nullptr && !joinCgroup(setup.cgroup_procs)) {
    failChild("cannot join the bot's cgroup\n", 126);
  }
#endif
#if defined(__linux__)
  if (!applyRlimitFloor(setup.floor)) failChild("cannot set the bot's limits\n", 126);
#endif
  if (setup.folder != nullptr && ::chdir(setup.folder) != 0) {
    failChild("cannot enter the bot's folder\n", 126);
  }
  ::execve(setup.program, const_cast<char* const*>(setup.argv),
           const_cast<char* const*>(setup.envp));
  failChild("cannot run the bot's shell\n", 127);
}

void readEnd(const siginfo_t& info, bool wrapped, int* exit_code, int* end_signal) {
  if (info.si_code == CLD_EXITED) {
    if (wrapped && info.si_status > 128 && info.si_status < 128 + NSIG) {
      *end_signal = info.si_status - 128;
    } else {
      *exit_code = info.si_status;
    }
  } else if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
    *end_signal = info.si_status;
  }
}

// Tells that a process has ended without the system's process table, which
// waitid holds, through a pidfd (Linux 5.3 on): a machine of many games asks
// every few milliseconds for every bot. Without one, it knows nothing.
class EndWatch {
 public:
  void watch(pid_t pid) {
#if defined(SYS_pidfd_open)
    fd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
#endif
  }
  // The process has not ended, for sure; false when it has or when only
  // waitid can tell.
  bool surelyRunning() const { return fd_.get() >= 0 && poll(0) == 0; }
  // Up to `most` for the process to end: on the pidfd, or a sleep without.
  void waitForEnd(std::chrono::milliseconds most) const {
    if (fd_.get() < 0) {
      std::this_thread::sleep_for(most);
    } else {
      poll(static_cast<int>(most.count()));
    }
  }

 private:
  int poll(int wait_ms) const {
    pollfd ended{fd_.get(), POLLIN, 0};
    return ::poll(&ended, 1, wait_ms);
  }

  FileDescriptor fd_{-1};
};

// What the child runs, made before fork: the program (the shell, or the
// wrapper that runs it), its words and its environment, each list up to a
// null, as execve takes them; they live as long as the object.
class ChildProgram {
 public:
  explicit ChildProgram(const BotProcess::Start& start)
      : words_(start.wrapper), entries_(environmentWith(environ, start.environment)) {
    // The shell is "sh" to itself.
    words_.emplace_back(start.wrapper.empty() ? "sh" : "/bin/sh");
    words_.emplace_back("-c");
    words_.push_back(shellLine(start.command));
    path_ = start.wrapper.empty() ? "/bin/sh" : start.wrapper.front();
    argv_ = pointersTo(words_);
    envp_ = pointersTo(entries_);
  }
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  const char* path() const { return path_.c_str(); }
  const char* const* argv() const { return argv_.data(); }
  const char* const* envp() const { return envp_.data(); }

 private:
  static std::vector<const char*> pointersTo(const std::vector<std::string>& texts) {
    std::vector<const char*> pointers;
    for (const std::string& text : texts) pointers.push_back(text.c_str());
    pointers.push_back(nullptr);
    return pointers;
  }

  std::vector<std::string> words_;
  std::vector<std::string> entries_;
  std::string path_;
  std::vector<const char*> argv_;
  std::vector<const char*> envp_;
};

}  // namespace

// The process id, and on Linux the bot's cgroup, which outlives the
// process until the BotProcess goes.
struct BotProcess::System {
  // When the group was sent SIGTERM, for the grace that end() gives it.
  std::chrono::steady_clock::time_point asked_to_end;
  bool asked = false;
  // The shell runs under a wrapper (the sandbox), which tells a signal that
  // ended the shell as the exit status 128 + N.
  bool wrapped = false;
  // How long end() waits for the shell to act on SIGTERM before SIGKILL.
  std::chrono::milliseconds grace{300};
#if defined(__linux__)
  std::unique_ptr<BotCgroup> cgroup;
#endif
  EndWatch ended_watch;
};

std::string shellLine(const std::string& command) {
  static const char kPlain[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 /._+,:@%=-";
  if (command.find_first_not_of(kPlain) != std::string::npos) return command;
  const std::size_t begin = command.find_first_not_of(' ');
  if (begin == std::string::npos) return command;
  const std::string program = command.substr(begin, command.find(' ', begin) - begin);
  // A path is never a builtin, a keyword or a function; '=' would make the
  // word an assignment.
  if (program.find('/') == std::string::npos || program.find('=') != std::string::npos) {
    return command;
  }
  return "exec " + command;
}

BotProcess::BotProcess(const std::string& command, const std::string& log_path, Output output)
    : system_(std::make_unique<System>()) {
  Start plain;
  plain.command = command;
  plain.log_path = log_path;
  plain.output = output;
  start(plain);
}

BotProcess::BotProcess(const Start& start_with) : system_(std::make_unique<System>()) {
  start(start_with);
}

void BotProcess::start(const Start& start) {
  limits_ = start.limits;
  system_->wrapped = !start.wrapper.empty();
  system_->grace = std::chrono::milliseconds(start.end_grace_ms);
  // All the child needs is made before fork.
  const ChildProgram program(start);
  ChildSetup setup{};
  setup.program = program.path();
  setup.argv = program.argv();
  setup.envp = program.envp();
  setup.folder = start.folder.empty() ? nullptr : start.folder.c_str();
#if defined(__linux__)
  if (start.cgroups != nullptr) {
    std::string why;
    system_->cgroup = start.cgroups->makeBot(start.limits, start.number, &why);
    if (!system_->cgroup) limits_note_ = "no cgroup of its own (" + why + ")";
  }
  if (system_->cgroup) setup.cgroup_procs = system_->cgroup->procsFiles();
  setup.floor = makeRlimitFloor(start.limits, system_->cgroup != nullptr);
  if (!system_->cgroup && (start.limits.processes > 0 || start.limits.cpus > 0)) {
    if (!limits_note_.empty()) limits_note_ += "; ";
    limits_note_ += "its process and CPU limits need a cgroup";
  }
#else
  if (start.limits.memory_bytes > 0 || start.limits.processes > 0 || start.limits.cpus > 0 ||
      start.limits.written_bytes > 0) {
    limits_note_ = "this system gives the arena no limits for a bot";
  }
#endif

  const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nothing < 0) return;
  int log = -1;
  int pipe_ends[2] = {-1, -1};
  if (start.output == Output::PIPE) {
    if (::pipe2(pipe_ends, O_CLOEXEC) == 0) {
      log = pipe_ends[1];
      ::fcntl(pipe_ends[0], F_SETFL, ::fcntl(pipe_ends[0], F_GETFL) | O_NONBLOCK);
    }
  } else {
    log = ::open(start.log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  if (log < 0) {
    ::close(nothing);
    return;
  }
  setup.nothing = nothing;
  setup.log = log;
  setup.descriptor_limit = ::sysconf(_SC_OPEN_MAX);
  if (setup.descriptor_limit <= 0 || setup.descriptor_limit > kMaxDescriptorsClosed) {
    setup.descriptor_limit = kMaxDescriptorsClosed;
  }
  setup.default_action.sa_handler = SIG_DFL;
  sigemptyset(&setup.default_action.sa_mask);
  sigemptyset(&setup.no_signals);

  // Blocked across fork, no signal can run one of the arena's handlers in the
  // child before the child has reset them.
  sigset_t all_signals, arena_mask;
  sigfillset(&all_signals);
  ::pthread_sigmask(SIG_SETMASK, &all_signals, &arena_mask);
  const pid_t child = ::fork();
  if (child == 0) runChild(setup);
  ::pthread_sigmask(SIG_SETMASK, &arena_mask, nullptr);
  ::close(log);
  ::close(nothing);
  if (child < 0) {
    if (pipe_ends[0] >= 0) ::close(pipe_ends[0]);
    return;
  }
  output_ = pipe_ends[0];
  system_->ended_watch.watch(child);
  // Here too, so that the group exists whichever side runs first.
  ::setpgid(child, child);
  pid_ = child;
}

BotProcess::~BotProcess() {
  end();
  if (output_ >= 0) ::close(output_);
}

int BotProcess::takeOutput() {
  const int taken = output_;
  output_ = -1;
  return taken;
}

bool BotProcess::poll() {
  if (pid_ <= 0 || ended_) return true;
  if (system_->ended_watch.surelyRunning()) return false;
  // WNOWAIT leaves the shell a zombie until end(): its id names the group, and
  // while the zombie exists the system cannot give that id to a new process,
  // so signals to the group reach nobody else.
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  if (::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
    readEnd(info, system_->wrapped, &exit_code_, &end_signal_);
    ended_ = true;
  }
  return ended_;
}

void BotProcess::askToEnd() {
  if (pid_ <= 0 || reaped_ || system_->asked) return;
  // Ended before it was asked to: whatever stopped it was not the arena.
  ended_by_itself_ = poll();
  // Sent even when the shell has ended: what it started in the background
  // may still run in the group. SIGCONT lets a stopped member act on SIGTERM.
  ::kill(-pid_, SIGTERM);
  ::kill(-pid_, SIGCONT);
  system_->asked = true;
  system_->asked_to_end = std::chrono::steady_clock::now();
}

void BotProcess::end() {
  if (pid_ <= 0 || reaped_) return;
  askToEnd();
  const auto deadline = system_->asked_to_end + system_->grace;
  while (!poll() && std::chrono::steady_clock::now() < deadline) {
    system_->ended_watch.waitForEnd(kEndPollInterval);
  }
  ::kill(-pid_, SIGKILL);  // ESRCH is fine: the group is gone
#if defined(__linux__)
  // What left the group (a new session, say) is still in the cgroup.
  if (system_->cgroup) system_->cgroup->kill();
#endif
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  int result;
  do {
    result = ::waitid(P_PID, pid_, &info, WEXITED);
  } while (result == -1 && errno == EINTR);
  if (!ended_ && result == 0) readEnd(info, system_->wrapped, &exit_code_, &end_signal_);
  ended_ = true;
  reaped_ = true;
}

std::string BotProcess::outcome() const {
  if (pid_ <= 0) return "not started";
  if (!ended_) return "running";
  if (end_signal_ > 0) return "signal " + std::to_string(end_signal_);
  if (exit_code_ >= 0) return "exit " + std::to_string(exit_code_);
  return "ended";  // reaped by someone else, e.g. with SIGCHLD ignored
}

std::vector<int> BotProcess::processes() const {
  if (pid_ <= 0) return {};
#if defined(__linux__)
  if (system_->cgroup) return system_->cgroup->processes();
#endif
  return {pid_};
}

bool BotProcess::enforceLimits() {
#if defined(__linux__)
  if (pid_ <= 0 || reaped_ || system_->asked || enforced_ != BotStop::NONE) return false;
  if (!system_->cgroup || !system_->cgroup->refusedProcess()) return false;
  enforced_ = BotStop::PROCESSES;
  ::kill(-pid_, SIGKILL);
  system_->cgroup->kill();
  return true;
#else
  return false;
#endif
}

BotStop BotProcess::stop() const {
  if (enforced_ != BotStop::NONE) return enforced_;
  if (pid_ <= 0 || !ended_) return BotStop::NONE;
  if (!ended_by_itself_ && system_->asked) return BotStop::NONE;
#if defined(__linux__)
  if (system_->cgroup) return system_->cgroup->stopped(shellSignal());
#endif
  return stopBySignal(shellSignal());
}

int BotProcess::shellSignal() const {
  if (end_signal_ > 0) return end_signal_;
  // A shell tells a command that a signal ended as 128 + N.
  return exit_code_ > 128 && exit_code_ < 128 + NSIG ? exit_code_ - 128 : 0;
}

std::string BotProcess::verdict() const { return verdictText(stop(), limits_, shellSignal()); }

}  // namespace arena
