// Cgroups and rlimits on Linux. The cgroup files are read and written as the
// kernel's documentation of cgroup v2 and v1 describes them; every value is
// written whole in one write, as the kernel expects.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arena/bots/bot_cgroups.h"
#include "arena/bots/bot_limits.h"

namespace arena {
namespace {

constexpr std::uint64_t kCpuPeriod = 100000;    // microseconds
constexpr std::uint64_t kSmallestQuota = 1000;  // the kernel refuses less
constexpr double kMostCpus = 4096;
// The files read here are a few lines; cgroup.procs of a bot a few pages.
constexpr std::size_t kReadLimit = 1 << 20;
constexpr int kKillRounds = 2000;
constexpr std::chrono::milliseconds kKillPause{1};
constexpr int kRemoveTries = 400;
constexpr std::chrono::milliseconds kRemovePause{5};
constexpr std::chrono::milliseconds kSweepPeriod{500};
constexpr char kGamePrefix[] = "game-";

std::string systemError(int error) { return std::strerror(error); }

bool isFolder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// The file's text, at most kReadLimit bytes; false when it cannot be read.
bool readText(const std::string& path, std::string* text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string read;
  char chunk[4096];
  ssize_t got;
  while (read.size() < kReadLimit && (got = ::read(fd, chunk, sizeof chunk)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    read.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  *text = std::move(read);
  return true;
}

// One write of `value`, with no creating: a file that is missing is a
// controller that is missing.
bool writeValue(const std::string& path, const std::string& value, std::string* why) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  bool written = false;
  int error = errno;
  if (fd >= 0) {
    written = ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    error = errno;
    ::close(fd);
  }
  if (!written && why != nullptr) {
    *why = "cannot write \"" + value + "\" to " + path + ": " + systemError(error);
  }
  return written;
}

std::vector<std::string> words(const std::string& text, char separator) {
  std::vector<std::string> found;
  std::string word;
  for (const char c : text) {
    if (c == separator || c == '\n' || c == ' ') {
      if (!word.empty()) found.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) found.push_back(word);
  return found;
}

bool holds(const std::vector<std::string>& list, const std::string& word) {
  for (const std::string& item : list) {
    if (item == word) return true;
  }
  return false;
}

// The number after `key` on the line of the text of a "key value" file
// (memory.events, pids.events, memory.oom_control); -1 when there is no
// such line.
long long counterIn(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name;
    long long value = -1;
    if (fields >> name >> value && name == key) return value;
  }
  return -1;
}

// The same, read from the file at `path`.
long long counter(const std::string& path, const std::string& key) {
  std::string text;
  return readText(path, &text) ? counterIn(text, key) : -1;
}

// The quota of cpu.max and cpu.cfs_quota_us for a share of cores; every
// input is defined: what is not a positive number gives 0 (no limit).
std::uint64_t cpuQuota(double cpus) {
  if (!(cpus > 0)) return 0;
  if (cpus > kMostCpus) cpus = kMostCpus;
  const double quota = std::round(cpus * static_cast<double>(kCpuPeriod));
  if (quota < static_cast<double>(kSmallestQuota)) return kSmallestQuota;
  return static_cast<std::uint64_t>(quota);
}

// Mount points in /proc/self/mounts write a space, tab, newline and
// backslash as three octal digits after a backslash.
std::string unescapeMount(const std::string& field) {
  std::string plain;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const bool escaped = field[i] == '\\' && field.size() - i >= 4 && field[i + 1] >= '0' &&
                         field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
                         field[i + 3] >= '0' && field[i + 3] <= '7';
    if (escaped) {
      plain += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                 (field[i + 3] - '0'));
      i += 3;
      continue;
    }
    plain += field[i];
  }
  return plain;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (name.empty() || name == "/") return folder;
  if (!folder.empty() && folder.back() == '/' && name.front() == '/')
    return folder + name.substr(1);
  if (!folder.empty() && folder.back() != '/' && name.front() != '/') return folder + "/" + name;
  return folder + name;
}

// The arena's cgroup for `controller` ("" for v2's line "0::/path") as
// /proc/self/cgroup gives it; "/" when it does not say.
std::string ownCgroup(const std::string& cgroups, const std::string& controller) {
  std::istringstream lines(cgroups);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string list = line.substr(first + 1, second - first - 1);
    const bool wanted = controller.empty() ? line.compare(0, first, "0") == 0 && list.empty()
                                           : holds(words(list, ','), controller);
    if (wanted) return line.substr(second + 1);
  }
  return "/";
}

// The numbers of the trees alive in this process: the first is named after
// the process alone, any other alive beside it after its number too.
std::mutex tree_numbers_mutex;
std::set<int> tree_numbers;

int takeTreeNumber() {
  const std::lock_guard<std::mutex> lock(tree_numbers_mutex);
  int number = 0;
  while (tree_numbers.count(number) > 0) ++number;
  tree_numbers.insert(number);
  return number;
}

void giveBackTreeNumber(int number) {
  const std::lock_guard<std::mutex> lock(tree_numbers_mutex);
  tree_numbers.erase(number);
}

std::string arenaFolderName(int number) {
  const std::string name = "kelvanor-arena-" + std::to_string(::getpid());
  return number == 0 ? name : name + "-" + std::to_string(number);
}

// Removes the cgroup folders in `path` that hold no process (what bots of
// killed arenas left).
// When process `pid` started, in clock ticks since the system's start (the
// 22nd field of /proc/PID/stat); -1 when there is no such process. With the
// id, it names one process for good: ids come back, start times do not.
long long processStart(long pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[1024];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return -1;
  text[got] = '\0';
  // The name, in parentheses, may hold spaces and parentheses itself.
  const char* field = std::strrchr(text, ')');
  if (field == nullptr) return -1;
  for (int skip = 0; skip < 20 && field != nullptr; ++skip) field = std::strchr(field + 1, ' ');
  return field == nullptr ? -1 : std::strtoll(field + 1, nullptr, 10);
}

// Whether `name` is a bot's cgroup of a forked process that has ended
// (game-PID-START-bot-N with no process PID that started at START).
bool ofAnEndedGame(const char* name) {
  if (std::strncmp(name, kGamePrefix, sizeof kGamePrefix - 1) != 0) return false;
  char* rest = nullptr;
  const long pid = std::strtol(name + sizeof kGamePrefix - 1, &rest, 10);
  if (pid <= 0 || *rest != '-') return false;
  const long long start = std::strtoll(rest + 1, &rest, 10);
  if (std::strncmp(rest, "-bot-", 5) != 0) return false;
  return processStart(pid) != start;
}

void removeLeftBots(const std::string& path) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    if (entry.is_directory(error)) ::rmdir(entry.path().c_str());
  }
}

// The arena's folder `name` beneath `base`, made anew: a folder of that
// name is a dead arena's that had this process id and was killed before it
// could remove it, and goes first with its bots' folders when no process
// is left in them (else making it fails, as it should).
std::unique_ptr<CgroupFolder> makeArenaFolder(const std::string& base, const std::string& name,
                                              std::string* why) {
  const std::string path = joinPath(base, name);
  if (isFolder(path)) {
    removeLeftBots(path);
    ::rmdir(path.c_str());
  }
  return CgroupFolder::make(path, why);
}

}  // namespace

struct CgroupTree::Mount {
  std::string point;  // under the tree's root
  std::string type;
  std::vector<std::string> options;
};

std::unique_ptr<CgroupFolder> CgroupFolder::make(const std::string& path, std::string* why) {
  if (::mkdir(path.c_str(), 0755) != 0) {
    *why = "cannot make " + path + ": " + systemError(errno);
    return nullptr;
  }
  return std::unique_ptr<CgroupFolder>(new CgroupFolder(path));
}

CgroupFolder::~CgroupFolder() {
  if (kept_) return;
  // Processes that were just killed leave their cgroup a moment later.
  for (int tries = 0; tries < kRemoveTries; ++tries) {
    if (::rmdir(path_.c_str()) == 0 || errno != EBUSY) return;
    std::this_thread::sleep_for(kRemovePause);
  }
}

CounterFile::CounterFile(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

CounterFile::~CounterFile() {
  if (fd_ >= 0) ::close(fd_);
}

long long CounterFile::value(const std::string& key) const {
  if (fd_ < 0) return -1;
  // A read from offset 0 makes the kernel write the file's text anew.
  char text[512];
  ssize_t got;
  do {
    got = ::pread(fd_, text, sizeof text, 0);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return -1;
  return counterIn(std::string(text, static_cast<std::size_t>(got)), key);
}

BotCgroup::BotCgroup(CgroupKind kind, const BotLimits& limits,
                     std::vector<std::unique_ptr<CgroupFolder>> folders)
    : kind_(kind),
      limits_(limits),
      folders_(std::move(folders)),
      pids_events_(folders_[kind_ == CgroupKind::V1 ? 1 : 0]->path() + "/pids.events") {
  for (const auto& folder : folders_) procs_.push_back(folder->path() + "/cgroup.procs");
  for (const std::string& procs : procs_) procs_pointers_.push_back(procs.c_str());
  procs_pointers_.push_back(nullptr);
}

BotCgroup::~BotCgroup() {
  kill();
  // A keeper killed before this process leaves the folders to no one.
  if (keeper_ > 0 && ::getppid() == keeper_) {
    for (const auto& folder : folders_) folder->keep();
  }
  // folders_ go now, last made first.
  while (!folders_.empty()) folders_.pop_back();
}

std::vector<std::string> BotCgroup::folders() const {
  std::vector<std::string> paths;
  for (const auto& folder : folders_) paths.push_back(folder->path());
  return paths;
}

BotStop BotCgroup::stopped(int end_signal) const {
  const std::string& memory = folders_[0]->path();
  bool out_of_memory = false;
  if (kind_ == CgroupKind::V2) {
    out_of_memory = counter(memory + "/memory.events", "oom_kill") > 0;
  } else {
    const long long kills = counter(memory + "/memory.oom_control", "oom_kill");
    // Before Linux 4.13 oom_control did not count kills; the limit reached
    // and a SIGKILL are then the best sign.
    if (kills >= 0) {
      out_of_memory = kills > 0;
    } else if (end_signal == SIGKILL) {
      std::string failures;
      out_of_memory = readText(memory + "/memory.failcnt", &failures) &&
                      std::strtoull(failures.c_str(), nullptr, 10) > 0;
    }
  }
  if (out_of_memory && limits_.memory_bytes > 0) return BotStop::MEMORY;
  const BotStop by_signal = stopBySignal(end_signal);
  if (by_signal == BotStop::OUTPUT || by_signal == BotStop::CPU) return by_signal;
  if (refusedProcess()) return BotStop::PROCESSES;
  return by_signal;
}

bool BotCgroup::refusedProcess() const {
  return limits_.processes > 0 && pids_events_.value("max") > 0;
}

std::vector<int> BotCgroup::processes() const {
  std::vector<int> pids;
  std::string text;
  if (!readText(procs_[0], &text)) return pids;
  for (const std::string& pid : words(text, '\n')) {
    const long number = std::strtol(pid.c_str(), nullptr, 10);
    if (number > 0) pids.push_back(static_cast<int>(number));
  }
  return pids;
}

bool BotCgroup::kill() {
  if (kind_ == CgroupKind::V2) writeValue(folders_[0]->path() + "/cgroup.kill", "1", nullptr);
  for (int round = 0; round < kKillRounds; ++round) {
    bool empty = true;
    for (const std::string& procs : procs_) {
      std::string text;
      if (!readText(procs, &text)) continue;
      for (const std::string& pid : words(text, '\n')) {
        const long number = std::strtol(pid.c_str(), nullptr, 10);
        if (number <= 0) continue;
        empty = false;
        ::kill(static_cast<pid_t>(number), SIGKILL);
      }
    }
    if (empty) return true;
    std::this_thread::sleep_for(kKillPause);
  }
  return false;
}

CgroupTree::CgroupTree(const std::string& root)
    : number_(takeTreeNumber()), maker_(static_cast<int>(::getpid())) {
  std::string mounts_text;
  if (!readText(joinPath(root, "/proc/self/mounts"), &mounts_text)) {
    why_ = "no cgroups for the bots: cannot read " + joinPath(root, "/proc/self/mounts");
    return;
  }
  std::vector<Mount> mounts;
  std::istringstream lines(mounts_text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, point, type, options;
    if (!(fields >> device >> point >> type >> options)) continue;
    if (type != "cgroup" && type != "cgroup2") continue;
    mounts.push_back({joinPath(root, unescapeMount(point)), type, words(options, ',')});
  }
  std::string why_v2, why_v1;
  if (findV2(root, mounts, &why_v2)) return;
  if (findV1(root, mounts, &why_v1)) return;
  why_ = "no cgroups for the bots: " + why_v2 + "; " + why_v1;
}

CgroupTree::~CgroupTree() {
  const bool made_here = ::getpid() == maker_;
  for (const auto& folder : folders_) {
    if (made_here) {
      removeLeftBots(folder->path());
    } else {
      folder->keep();
    }
  }
  folders_.clear();
  giveBackTreeNumber(number_);
}

bool CgroupTree::findV2(const std::string& root, const std::vector<Mount>& mounts,
                        std::string* why) {
  const Mount* mount = nullptr;
  for (const Mount& each : mounts) {
    if (each.type == "cgroup2") mount = &each;
  }
  if (mount == nullptr) {
    *why = "no cgroup2 mount";
    return false;
  }
  std::string cgroups;
  readText(joinPath(root, "/proc/self/cgroup"), &cgroups);
  const std::string own = ownCgroup(cgroups, "");
  const std::string base = joinPath(mount->point, own);
  std::string text;
  if (!readText(base + "/cgroup.controllers", &text)) {
    *why = "cgroup2 at " + mount->point + ": cannot read the cgroup.controllers of " + own;
    return false;
  }
  const std::vector<std::string> offered = words(text, ' ');
  if (!holds(offered, "memory") || !holds(offered, "pids")) {
    *why = "cgroup2 at " + mount->point + " gives the arena's cgroup " + own +
           " no memory and pids controllers (it has:";
    for (const std::string& controller : offered) *why += " " + controller;
    *why += offered.empty() ? " none)" : ")";
    return false;
  }
  has_cpu_ = holds(offered, "cpu");
  const std::string wanted = has_cpu_ ? "+memory +pids +cpu" : "+memory +pids";
  // A cgroup that holds processes may pass no controller on to its children,
  // the root alone excepted; the arena's own cgroup holds the arena, so the
  // bots' cgroups can have their controllers only when that is the root (or
  // when the controllers are passed on already). What is enabled here stays:
  // it is the root's, and others may use it by now.
  std::string passed;
  readText(base + "/cgroup.subtree_control", &passed);
  const std::vector<std::string> enabled = words(passed, ' ');
  if (!holds(enabled, "memory") || !holds(enabled, "pids") ||
      (has_cpu_ && !holds(enabled, "cpu"))) {
    std::string refused;
    if (!writeValue(base + "/cgroup.subtree_control", wanted, &refused)) {
      *why = "the arena's cgroup " + own + " holds the arena, so it cannot pass memory and " +
             "pids on to the bots' cgroups (" + refused + ")";
      return false;
    }
  }
  std::unique_ptr<CgroupFolder> folder = makeArenaFolder(base, arenaFolderName(number_), why);
  if (folder == nullptr) return false;
  if (!writeValue(folder->path() + "/cgroup.subtree_control", wanted, why)) return false;
  folders_.push_back(std::move(folder));
  kind_ = CgroupKind::V2;
  return true;
}

bool CgroupTree::findV1(const std::string& root, const std::vector<Mount>& mounts,
                        std::string* why) {
  std::string cgroups;
  readText(joinPath(root, "/proc/self/cgroup"), &cgroups);
  std::vector<std::unique_ptr<CgroupFolder>> made;
  for (const char* controller : {"memory", "pids", "cpu"}) {
    const Mount* mount = nullptr;
    for (const Mount& each : mounts) {
      if (each.type == "cgroup" && holds(each.options, controller)) mount = &each;
    }
    if (mount == nullptr) {
      if (std::strcmp(controller, "cpu") == 0) break;  // a bot then has no CPU limit
      *why = std::string("no cgroup v1 hierarchy of ") + controller;
      return false;
    }
    // Inside a cgroup namespace the mount may start at the arena's cgroup.
    std::string base = joinPath(mount->point, ownCgroup(cgroups, controller));
    if (!isFolder(base)) base = mount->point;
    std::unique_ptr<CgroupFolder> folder = makeArenaFolder(base, arenaFolderName(number_), why);
    if (folder == nullptr) return false;
    made.push_back(std::move(folder));
  }
  has_cpu_ = made.size() == 3;
  folders_ = std::move(made);
  kind_ = CgroupKind::V1;
  return true;
}

std::vector<std::string> CgroupTree::folders() const {
  std::vector<std::string> paths;
  for (const auto& folder : folders_) paths.push_back(folder->path());
  return paths;
}

std::unique_ptr<BotCgroup> CgroupTree::makeBot(const BotLimits& limits, int number,
                                               std::string* why) const {
  if (kind_ == CgroupKind::NONE) {
    *why = why_;
    return nullptr;
  }
  if (cpuQuota(limits.cpus) > 0 && !has_cpu_) {
    *why = "no cpu controller for a CPU limit";
    return nullptr;
  }
  const long self = static_cast<long>(::getpid());
  std::string name = "bot-" + std::to_string(number);
  // Without its start time a process cannot be told from a later one of the
  // same id, and removes its bots' cgroups itself.
  const long long start = self == maker_ ? -1 : processStart(self);
  if (self != maker_) {
    name = kGamePrefix + std::to_string(self) + "-" +
           (start >= 0 ? std::to_string(start) + "-" : "") + name;
  }
  std::unique_ptr<BotCgroup> bot =
      kind_ == CgroupKind::V2 ? makeV2Bot(limits, name, why) : makeV1Bot(limits, name, why);
  if (bot && start >= 0) bot->leaveFolders(maker_);
  return bot;
}

std::unique_ptr<BotCgroup> CgroupTree::makeV2Bot(const BotLimits& limits, const std::string& name,
                                                 std::string* why) const {
  std::vector<std::unique_ptr<CgroupFolder>> made;
  made.push_back(CgroupFolder::make(joinPath(folders_[0]->path(), name), why));
  if (made.back() == nullptr) return nullptr;
  const std::string& folder = made.back()->path();
  if (limits.memory_bytes > 0) {
    if (!writeValue(folder + "/memory.max", std::to_string(limits.memory_bytes), why)) {
      return nullptr;
    }
    // Without swap the limit is the memory the bot may use, not a threshold
    // past which it is swapped out.
    if (exists(folder + "/memory.swap.max") && !writeValue(folder + "/memory.swap.max", "0", why)) {
      return nullptr;
    }
  }
  if (limits.processes > 0 &&
      !writeValue(folder + "/pids.max", std::to_string(limits.processes), why)) {
    return nullptr;
  }
  const std::uint64_t quota = cpuQuota(limits.cpus);
  if (quota > 0 && !writeValue(folder + "/cpu.max",
                               std::to_string(quota) + " " + std::to_string(kCpuPeriod), why)) {
    return nullptr;
  }
  return std::unique_ptr<BotCgroup>(new BotCgroup(CgroupKind::V2, limits, std::move(made)));
}

std::unique_ptr<BotCgroup> CgroupTree::makeV1Bot(const BotLimits& limits, const std::string& name,
                                                 std::string* why) const {
  const std::uint64_t quota = cpuQuota(limits.cpus);
  std::vector<std::unique_ptr<CgroupFolder>> made;
  for (std::size_t i = 0; i < folders_.size() && (i < 2 || quota > 0); ++i) {
    made.push_back(CgroupFolder::make(joinPath(folders_[i]->path(), name), why));
    if (made.back() == nullptr) return nullptr;
  }
  const std::string& memory = made[0]->path();
  if (limits.memory_bytes > 0) {
    const std::string bytes = std::to_string(limits.memory_bytes);
    if (!writeValue(memory + "/memory.limit_in_bytes", bytes, why)) return nullptr;
    // memory and swap together, after the memory alone, which it may not be
    // below.
    if (exists(memory + "/memory.memsw.limit_in_bytes") &&
        !writeValue(memory + "/memory.memsw.limit_in_bytes", bytes, why)) {
      return nullptr;
    }
  }
  if (limits.processes > 0 &&
      !writeValue(made[1]->path() + "/pids.max", std::to_string(limits.processes), why)) {
    return nullptr;
  }
  if (quota > 0) {
    const std::string& cpu = made[2]->path();
    if (!writeValue(cpu + "/cpu.cfs_period_us", std::to_string(kCpuPeriod), why) ||
        !writeValue(cpu + "/cpu.cfs_quota_us", std::to_string(quota), why)) {
      return nullptr;
    }
  }
  return std::unique_ptr<BotCgroup>(new BotCgroup(CgroupKind::V1, limits, std::move(made)));
}

CgroupSweeper::CgroupSweeper(std::shared_ptr<const CgroupTree> tree)
    : tree_(std::move(tree)), thread_([this] { run(); }) {}

CgroupSweeper::~CgroupSweeper() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  const std::vector<std::string> folders = tree_->folders();
  for (int tries = 0; tries < kRemoveTries && sweep(folders) > 0; ++tries) {
    std::this_thread::sleep_for(kRemovePause);
  }
}

void CgroupSweeper::run() {
  const std::vector<std::string> folders = tree_->folders();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, kSweepPeriod, [this] { return stopping_; })) {
    lock.unlock();
    sweep(folders);
    lock.lock();
  }
}

int CgroupSweeper::sweep(const std::vector<std::string>& folders) {
  int left = 0;
  for (const std::string& folder : folders) {
    DIR* entries = ::opendir(folder.c_str());
    if (entries == nullptr) continue;
    while (const dirent* entry = ::readdir(entries)) {
      if (std::strncmp(entry->d_name, kGamePrefix, sizeof kGamePrefix - 1) != 0) continue;
      const bool ended = ofAnEndedGame(entry->d_name);
      if (!ended || ::rmdir((folder + "/" + entry->d_name).c_str()) != 0) ++left;
    }
    ::closedir(entries);
  }
  return left;
}

bool joinCgroup(const char* const* procs_files) {
  bool joined = true;
  for (const char* const* file = procs_files; *file != nullptr; ++file) {
    const int fd = ::open(*file, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      joined = false;
      continue;
    }
    if (::write(fd, "0", 1) != 1) joined = false;
    ::close(fd);
  }
  return joined;
}

RlimitFloor makeRlimitFloor(const BotLimits& limits, bool memory_in_cgroup) {
  RlimitFloor floor;
  if (limits.written_bytes > 0) {
    floor.entries[floor.count++] = {RLIMIT_FSIZE, limits.written_bytes};
    floor.entries[floor.count++] = {RLIMIT_CORE, 0};
  }
  if (limits.memory_bytes > 0 && !memory_in_cgroup) {
    floor.entries[floor.count++] = {RLIMIT_DATA, limits.memory_bytes};
  }
  return floor;
}

bool applyRlimitFloor(const RlimitFloor& floor) {
  bool applied = true;
  for (int i = 0; i < floor.count; ++i) {
    struct rlimit value;
    value.rlim_cur = static_cast<rlim_t>(floor.entries[i].limit);
    value.rlim_max = value.rlim_cur;
    if (::setrlimit(floor.entries[i].resource, &value) != 0) applied = false;
  }
  return applied;
}

BotStop stopBySignal(int end_signal) {
  if (end_signal == 0) return BotStop::NONE;
  if (end_signal == SIGXFSZ) return BotStop::OUTPUT;
  if (end_signal == SIGXCPU) return BotStop::CPU;
  return BotStop::SIGNAL;
}

}  // namespace arena
