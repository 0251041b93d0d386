#include "arena/bots/bot_cgroups.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arena/bots/bot_limits.h"

namespace arena {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr unsigned kChildAlarm = 20;  // seconds; no test child outlives it
const char kZeros[64 * 1024] = {};

// How a test child ended.
struct ChildEnd {
  bool exited = false;
  int code = -1;
  int signal = 0;
};

// Forks a child that joins `procs` (when given), applies `floor` (when
// given) and exits with what `body` returns. The child is a copy of the test
// and runs system calls only; everything it uses is made before fork.
template <typename Body>
ChildEnd runChild(const char* const* procs, const RlimitFloor* floor, const Body& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(kChildAlarm);
    struct sigaction defaults;
    std::memset(&defaults, 0, sizeof defaults);
    defaults.sa_handler = SIG_DFL;
    ::sigaction(SIGXFSZ, &defaults, nullptr);
    ::sigaction(SIGALRM, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (procs != nullptr && !joinCgroup(procs)) ::_exit(100);
    if (floor != nullptr && !applyRlimitFloor(*floor)) ::_exit(101);
    ::_exit(body());
  }
  ChildEnd end;
  if (pid < 0) return end;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  end.exited = WIFEXITED(status);
  end.code = end.exited ? WEXITSTATUS(status) : -1;
  end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return end;
}

// Touches `bytes` of new memory; false when the system refuses it.
bool touchMemory(std::size_t bytes) {
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return false;
  volatile char* page = static_cast<volatile char*>(block);
  for (std::size_t at = 0; at < bytes; at += 4096) page[at] = 1;
  return true;
}

// 16 MiB at a time until stopped, but never past 1 GiB.
int hogMemory() {
  for (int step = 0; step < 64; ++step) {
    if (!touchMemory(16 * kMiB)) return 2;
  }
  return 1;
}

// Forks children that wait for their alarm, until a fork is refused: exit 0
// when it was refused for want of processes, 1 when never, 2 for another
// reason.
int forkUntilRefused() {
  for (int n = 0; n < 64; ++n) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(kChildAlarm);
      ::pause();
      ::_exit(0);
    }
    if (pid < 0) return errno == EAGAIN ? 0 : 2;
  }
  return 1;
}

// Writes `bytes` of zeros to a new file `path`: 0 when all were written.
int writeFile(const char* path, std::size_t bytes) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 3;
  for (std::size_t written = 0; written < bytes;) {
    const std::size_t size = bytes - written < sizeof kZeros ? bytes - written : sizeof kZeros;
    const ssize_t wrote = ::write(fd, kZeros, size);
    if (wrote <= 0) return 4;
    written += static_cast<std::size_t>(wrote);
  }
  ::close(fd);
  return 0;
}

// 8 MiB, two children and 100 KiB written, each well inside its limit.
int workHonestly(const char* path) {
  if (!touchMemory(8 * kMiB)) return 5;
  for (int n = 0; n < 2; ++n) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 6;
  }
  return writeFile(path, 100 * 1024);
}

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::string fileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string testFile(const char* name) { return ::testing::TempDir() + name; }

// Makes this process the reaper of its descendants' orphans while it lives,
// so that a test can wait for the children its child left.
class OrphanReaper {
 public:
  OrphanReaper() : active_(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0) {}
  ~OrphanReaper() {
    if (active_) ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
  }
  OrphanReaper(const OrphanReaper&) = delete;
  OrphanReaper& operator=(const OrphanReaper&) = delete;

  bool active() const { return active_; }
  // Waits for each of `pids`, orphans that came back to this process; false
  // if one was not ours to wait for.
  static bool reap(const std::vector<pid_t>& pids) {
    bool reaped = true;
    for (const pid_t pid : pids) {
      pid_t result;
      do {
        result = ::waitpid(pid, nullptr, 0);
      } while (result < 0 && errno == EINTR);
      if (result != pid) reaped = false;
    }
    return reaped;
  }

 private:
  bool active_;
};

// The processes listed in the cgroup.procs files of `folders`.
std::vector<pid_t> processesIn(const std::vector<std::string>& folders) {
  std::vector<pid_t> pids;
  for (const std::string& folder : folders) {
    std::istringstream listed(fileText(folder + "/cgroup.procs"));
    pid_t pid;
    while (listed >> pid) pids.push_back(pid);
  }
  return pids;
}

class BotCgroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = std::make_unique<CgroupTree>();
    if (tree_->kind() == CgroupKind::NONE) {
      GTEST_SKIP() << "needs root (or a cgroup delegated to this user): " << tree_->why();
    }
  }

  std::unique_ptr<BotCgroup> makeBot(const BotLimits& limits, int number = 1) {
    std::string why;
    std::unique_ptr<BotCgroup> bot = tree_->makeBot(limits, number, &why);
    EXPECT_NE(bot, nullptr) << why;
    return bot;
  }

  std::unique_ptr<CgroupTree> tree_;
};

TEST_F(BotCgroupTest, MemoryLimitKillsTheBot) {
  BotLimits limits;
  limits.memory_bytes = 64 * kMiB;
  const std::unique_ptr<BotCgroup> bot = makeBot(limits);
  ASSERT_NE(bot, nullptr);
  const ChildEnd end = runChild(bot->procsFiles(), nullptr, hogMemory);
  ASSERT_FALSE(end.exited) << "exit " << end.code;
  EXPECT_EQ(end.signal, SIGKILL);
  EXPECT_EQ(bot->stopped(end.signal), BotStop::MEMORY);
  EXPECT_EQ(verdictText(bot->stopped(end.signal), limits, end.signal), "memory limit (64 MiB)");
}

TEST_F(BotCgroupTest, ProcessLimitRefusesForksAndKillLeavesNoProcess) {
  BotLimits limits;
  limits.processes = 8;
  const std::unique_ptr<BotCgroup> bot = makeBot(limits);
  ASSERT_NE(bot, nullptr);
  // The children the child leaves come back to this process, which reaps
  // them, rather than to an init that might not.
  const OrphanReaper reaper;
  ASSERT_TRUE(reaper.active());
  // Read once before: the counter kept open shows the refusal that follows.
  EXPECT_FALSE(bot->refusedProcess());
  const ChildEnd end = runChild(bot->procsFiles(), nullptr, forkUntilRefused);
  ASSERT_TRUE(end.exited) << "signal " << end.signal;
  EXPECT_EQ(end.code, 0) << "1: never refused, 2: refused for another reason";
  EXPECT_EQ(bot->stopped(0), BotStop::PROCESSES);
  EXPECT_EQ(verdictText(bot->stopped(0), limits, 0), "process limit (8)");
  // The refused child's children are still there, waiting for their alarm;
  // on v1 each is listed once per controller.
  std::vector<pid_t> left = processesIn(bot->folders());
  std::sort(left.begin(), left.end());
  left.erase(std::unique(left.begin(), left.end()), left.end());
  EXPECT_EQ(left.size(), 7u);
  EXPECT_TRUE(bot->kill());
  EXPECT_TRUE(processesIn(bot->folders()).empty());
  EXPECT_TRUE(OrphanReaper::reap(left));
}

TEST_F(BotCgroupTest, HonestBotIsNotStopped) {
  BotLimits limits;
  limits.memory_bytes = 64 * kMiB;
  limits.processes = 8;
  limits.cpus = tree_->hasCpu() ? 1 : 0;
  limits.written_bytes = kMiB;
  const std::unique_ptr<BotCgroup> bot = makeBot(limits);
  ASSERT_NE(bot, nullptr);
  const RlimitFloor floor = makeRlimitFloor(limits, true);
  const std::string path = testFile("bot-cgroup-honest");
  const char* file = path.c_str();
  const ChildEnd end = runChild(bot->procsFiles(), &floor, [file] { return workHonestly(file); });
  ::unlink(file);
  EXPECT_TRUE(end.exited) << "signal " << end.signal;
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(bot->stopped(end.signal), BotStop::NONE);
}

TEST_F(BotCgroupTest, FoldersAreGoneAfterDestruction) {
  BotLimits limits;
  limits.memory_bytes = 64 * kMiB;
  limits.processes = 8;
  std::unique_ptr<BotCgroup> bot = makeBot(limits, 7);
  ASSERT_NE(bot, nullptr);
  const std::vector<std::string> bot_folders = bot->folders();
  const std::vector<std::string> arena_folders = tree_->folders();
  ASSERT_FALSE(bot_folders.empty());
  ASSERT_FALSE(arena_folders.empty());
  // A bot that is still running when its cgroup goes.
  const pid_t sleeper = ::fork();
  if (sleeper == 0) {
    ::alarm(kChildAlarm);
    if (joinCgroup(bot->procsFiles())) ::pause();
    ::_exit(1);
  }
  ASSERT_GT(sleeper, 0);
  for (const std::string& folder : bot_folders) {
    while (fileText(folder + "/cgroup.procs").empty() &&
           ::waitpid(sleeper, nullptr, WNOHANG) == 0) {
      ::sched_yield();
    }
  }
  bot.reset();
  int status = 0;
  ASSERT_EQ(::waitpid(sleeper, &status, 0), sleeper);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  for (const std::string& folder : bot_folders) EXPECT_FALSE(exists(folder)) << folder;
  for (const std::string& folder : arena_folders) EXPECT_TRUE(exists(folder)) << folder;
  tree_.reset();
  for (const std::string& folder : arena_folders) EXPECT_FALSE(exists(folder)) << folder;
}

TEST_F(BotCgroupTest, CpuShareIsWrittenAsAQuotaOverThePeriod) {
  if (!tree_->hasCpu()) GTEST_SKIP() << "no cpu controller";
  const struct {
    double cpus;
    const char* quota;
  } cases[] = {
      {0.5, "50000"},
      {2, "200000"},
      {0.001, "1000"},  // the smallest quota the kernel takes
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cpus);
    BotLimits limits;
    limits.cpus = c.cpus;
    const std::unique_ptr<BotCgroup> bot = makeBot(limits, ++number);
    ASSERT_NE(bot, nullptr);
    if (tree_->kind() == CgroupKind::V2) {
      EXPECT_EQ(fileText(bot->folders()[0] + "/cpu.max"), std::string(c.quota) + " 100000\n");
    } else {
      ASSERT_EQ(bot->folders().size(), 3u);
      EXPECT_EQ(fileText(bot->folders()[2] + "/cpu.cfs_quota_us"), std::string(c.quota) + "\n");
      EXPECT_EQ(fileText(bot->folders()[2] + "/cpu.cfs_period_us"), "100000\n");
    }
  }
}

TEST(CounterFileTest, ReadsEachCounterAsTheFileSaysNow) {
  const std::string path = testFile("counter-file");
  std::ofstream(path) << "low 0\nmax 0\n";
  const CounterFile file(path);
  EXPECT_EQ(file.value("max"), 0);
  std::ofstream(path) << "low 0\nmax 12\n";
  EXPECT_EQ(file.value("max"), 12);
  EXPECT_EQ(file.value("low"), 0);
  EXPECT_EQ(file.value("high"), -1);
  EXPECT_EQ(CounterFile(path + "-missing").value("max"), -1);
}

TEST(BotLimitsFloor, WritingPastTheOutputLimitEndsByOutput) {
  BotLimits limits;
  limits.written_bytes = kMiB;
  const RlimitFloor floor = makeRlimitFloor(limits, false);
  const std::string path = testFile("bot-limits-floor-output");
  const char* file = path.c_str();
  const ChildEnd end = runChild(nullptr, &floor, [file] { return writeFile(file, 2 * kMiB); });
  struct stat info;
  const bool written = ::stat(file, &info) == 0;
  ::unlink(file);
  ASSERT_FALSE(end.exited) << "exit " << end.code;
  EXPECT_EQ(end.signal, SIGXFSZ);
  EXPECT_EQ(verdictText(stopBySignal(end.signal), limits, end.signal), "output limit");
  ASSERT_TRUE(written);
  EXPECT_EQ(static_cast<std::size_t>(info.st_size), kMiB);
}

TEST(BotLimitsFloor, MemoryOutsideACgroupIsRefusedNotKilled) {
  BotLimits limits;
  limits.memory_bytes = 64 * kMiB;
  const RlimitFloor floor = makeRlimitFloor(limits, false);
  const ChildEnd end = runChild(nullptr, &floor, [] { return touchMemory(128 * kMiB) ? 1 : 0; });
  EXPECT_TRUE(end.exited) << "signal " << end.signal;
  EXPECT_EQ(end.code, 0) << "1: 128 MiB were given";
  // With the cgroup holding the memory, the floor leaves it alone.
  const RlimitFloor with_cgroup = makeRlimitFloor(limits, true);
  const ChildEnd free_end =
      runChild(nullptr, &with_cgroup, [] { return touchMemory(128 * kMiB) ? 0 : 1; });
  EXPECT_TRUE(free_end.exited && free_end.code == 0);
}

TEST(BotLimitsFloor, SignalsNameTheirLimit) {
  const struct {
    int signal;
    BotStop stop;
  } cases[] = {
      {0, BotStop::NONE},        {SIGXFSZ, BotStop::OUTPUT}, {SIGXCPU, BotStop::CPU},
      {SIGKILL, BotStop::SIGNAL}, {SIGSEGV, BotStop::SIGNAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    EXPECT_EQ(stopBySignal(c.signal), c.stop);
  }
}

// A folder of its own that stands for the system's root in the tree's search.
class FakeRoot {
 public:
  FakeRoot() {
    std::string name = ::testing::TempDir() + "cgroup-tree-XXXXXX";
    if (::mkdtemp(&name[0]) != nullptr) path_ = name;
  }
  ~FakeRoot() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  FakeRoot(const FakeRoot&) = delete;
  FakeRoot& operator=(const FakeRoot&) = delete;

  const std::string& path() const { return path_; }
  void write(const std::string& name, const std::string& text) const {
    const std::filesystem::path file = path_ + "/" + name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  void makeFolder(const std::string& name) const {
    std::filesystem::create_directories(path_ + "/" + name);
  }

 private:
  std::string path_;
};

TEST(CgroupTree, SaysWhyWhenThereIsNoCgroupToUse) {
  const std::string arena = "kelvanor-arena-" + std::to_string(::getpid());
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<const char*> reasons;
  } cases[] = {
      {"nothing", {}, {"cannot read ", "/proc/self/mounts"}},
      {"v2 without memory",
       {{"proc/self/mounts", "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"},
        {"proc/self/cgroup", "0::/\n"},
        {"sys/fs/cgroup/cgroup.controllers", "cpu io\n"}},
       {"no memory and pids controllers (it has: cpu io)", "no cgroup v1 hierarchy of memory"}},
      {"v2 with nothing offered",
       {{"proc/self/mounts", "cgroup2 /sys/fs/cgroup/unified cgroup2 rw 0 0\n"},
        {"proc/self/cgroup", "0::/\n"},
        {"sys/fs/cgroup/unified/cgroup.controllers", ""}},
       {"(it has: none)"}},
      // No cgroup.subtree_control to write stands for one that refuses.
      {"v2 below the root",
       {{"proc/self/mounts", "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"},
        {"proc/self/cgroup", "0::/user.slice/arena.scope\n"},
        {"sys/fs/cgroup/user.slice/arena.scope/cgroup.controllers", "memory pids\n"}},
       {"the arena's cgroup /user.slice/arena.scope holds the arena, so it cannot pass memory"}},
      // A plain folder has no cgroup.subtree_control in what mkdir makes.
      {"v2 whose new folder passes nothing on",
       {{"proc/self/mounts", "tmpfs /sys/fs/cgroup tmpfs rw 0 0\n"
                             "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"},
        {"proc/self/cgroup", "0::/\n"},
        {"sys/fs/cgroup/cgroup.controllers", "cpuset cpu io memory pids\n"},
        {"sys/fs/cgroup/cgroup.subtree_control", "memory pids cpu\n"}},
       {"/sys/fs/cgroup/kelvanor-arena-", "/cgroup.subtree_control"}},
      {"v1 without pids",
       {{"proc/self/mounts", "cgroup /sys/fs/cgroup/memory cgroup rw,memory 0 0\n"
                             "cgroup /sys/fs/cgroup/cpuset cgroup rw,cpuset 0 0\n"},
        {"proc/self/cgroup", "2:memory:/\n1:cpuset:/\n"}},
       {"no cgroup2 mount", "no cgroup v1 hierarchy of pids"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FakeRoot root;
    ASSERT_FALSE(root.path().empty());
    for (const auto& file : c.files) root.write(file.first, file.second);
    root.makeFolder("sys/fs/cgroup/memory");
    {
      const CgroupTree tree(root.path());
      EXPECT_EQ(tree.kind(), CgroupKind::NONE);
      EXPECT_TRUE(tree.folders().empty());
      for (const char* reason : c.reasons) EXPECT_NE(tree.why().find(reason), std::string::npos)
          << tree.why();
      std::string why;
      EXPECT_EQ(tree.makeBot(BotLimits(), 1, &why), nullptr);
      EXPECT_EQ(why, tree.why());
    }
    // What it made on the way it removed again.
    EXPECT_FALSE(exists(root.path() + "/sys/fs/cgroup/" + arena));
    EXPECT_FALSE(exists(root.path() + "/sys/fs/cgroup/memory/" + arena));
  }
}

// A v1 tree of plain folders: the tree finds its hierarchies and makes its
// folders, and a bot's limit cannot be written where there is no file for it.
TEST(CgroupTree, FindsV1HierarchiesAndRemovesWhatItMade) {
  const FakeRoot root;
  ASSERT_FALSE(root.path().empty());
  root.write("proc/self/mounts",
             "cgroup2 /cg/unified cgroup2 rw 0 0\n"
             "cgroup /cg/memory cgroup rw,relatime,memory 0 0\n"
             "cgroup /cg/pid\\040s cgroup rw,pids 0 0\n"
             "cgroup /cg/cpuset cgroup rw,cpuset 0 0\n"
             "cgroup /cg/cpu,cpuacct cgroup rw,cpu,cpuacct 0 0\n");
  root.write("proc/self/cgroup", "5:cpuset:/elsewhere\n4:memory:/box/a\n3:pids:/\n"
                                 "2:cpu,cpuacct:/gone\n0::/\n");
  root.write("cg/unified/cgroup.controllers", "hugetlb\n");
  for (const char* folder : {"cg/memory/box/a", "cg/pid s", "cg/cpuset", "cg/cpu,cpuacct"}) {
    root.makeFolder(folder);
  }
  const std::string arena = "/kelvanor-arena-" + std::to_string(::getpid());
  const std::vector<std::string> expected = {
      root.path() + "/cg/memory/box/a" + arena,
      root.path() + "/cg/pid s" + arena,
      root.path() + "/cg/cpu,cpuacct" + arena,  // its own cgroup is not under the mount
  };
  {
    const CgroupTree tree(root.path());
    ASSERT_EQ(tree.kind(), CgroupKind::V1) << tree.why();
    EXPECT_TRUE(tree.why().empty());
    EXPECT_TRUE(tree.hasCpu());
    EXPECT_EQ(tree.folders(), expected);
    for (const std::string& folder : expected) EXPECT_TRUE(exists(folder)) << folder;
    BotLimits limits;
    limits.memory_bytes = kMiB;
    std::string why;
    EXPECT_EQ(tree.makeBot(limits, 3, &why), nullptr);
    EXPECT_NE(why.find(expected[0] + "/bot-3/memory.limit_in_bytes"), std::string::npos) << why;
    for (const std::string& folder : expected) EXPECT_FALSE(exists(folder + "/bot-3")) << folder;
  }
  for (const std::string& folder : expected) EXPECT_FALSE(exists(folder)) << folder;
}

// A folder of the arena's name is a dead arena's that had this process id
// (killed before it removed its folders): what holds nothing goes, and the
// tree is made; one that still holds something is not taken.
TEST(CgroupTree, TakesTheFolderOfADeadArenaOfTheSameProcessId) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "empty");
    const FakeRoot root;
    ASSERT_FALSE(root.path().empty());
    root.write("proc/self/mounts",
               "cgroup /cg/memory cgroup rw,memory 0 0\ncgroup /cg/pids cgroup rw,pids 0 0\n");
    root.write("proc/self/cgroup", "4:memory:/\n3:pids:/\n");
    const std::string arena = "kelvanor-arena-" + std::to_string(::getpid());
    root.makeFolder("cg/memory/" + arena + "/bot-0");
    root.makeFolder("cg/pids/" + arena + "/bot-1");
    if (held) root.write("cg/pids/" + arena + "/bot-1/cgroup.procs", "123\n");
    const CgroupTree tree(root.path());
    EXPECT_EQ(tree.kind(), held ? CgroupKind::NONE : CgroupKind::V1) << tree.why();
    EXPECT_EQ(exists(root.path() + "/cg/memory/" + arena + "/bot-0"), false);
    EXPECT_EQ(exists(root.path() + "/cg/pids/" + arena + "/bot-1"), held);
  }
}

// `root` offers v1 memory and pids hierarchies, empty, with the process in
// the root cgroup of each.
void offerMemoryAndPids(const FakeRoot& root) {
  root.write("proc/self/mounts",
             "cgroup /cg/memory cgroup rw,memory 0 0\ncgroup /cg/pids cgroup rw,pids 0 0\n");
  root.write("proc/self/cgroup", "4:memory:/\n3:pids:/\n");
  root.makeFolder("cg/memory");
  root.makeFolder("cg/pids");
}

// A league makes one tree for all its games, each a process forked from
// it: a game's bots get cgroups named after the game's process and its start
// time, which the game leaves when it ends; the league's sweeper removes
// them once that process has ended, never before, and the tree its folders.
TEST(CgroupTree, ServesTheProcessesForkedFromItsMakerAndRemovesWhatTheyLeft) {
  const FakeRoot root;
  ASSERT_FALSE(root.path().empty());
  offerMemoryAndPids(root);
  std::vector<std::string> folders;
  std::vector<std::string> left;
  {
    auto tree = std::make_unique<CgroupTree>(root.path());
    ASSERT_EQ(tree->kind(), CgroupKind::V1) << tree->why();
    folders = tree->folders();
    int told[2], go_on[2];
    ASSERT_EQ(::pipe(told), 0);
    ASSERT_EQ(::pipe(go_on), 0);
    const pid_t game = ::fork();
    if (game == 0) {
      // The game: two bots, ended, then the tree goes in this process too;
      // it waits for a word before it ends.
      std::string why;
      std::unique_ptr<BotCgroup> first = tree->makeBot(BotLimits(), 1, &why);
      std::unique_ptr<BotCgroup> second = tree->makeBot(BotLimits(), 2, &why);
      std::string paths;
      for (const auto* bot : {first.get(), second.get()}) {
        if (bot != nullptr) paths += bot->folders()[0] + "\n";
      }
      first.reset();
      second.reset();
      tree.reset();
      const bool wrote = ::write(told[1], paths.data(), paths.size()) ==
                         static_cast<ssize_t>(paths.size());
      ::close(told[1]);
      char word;
      const bool heard = ::read(go_on[0], &word, 1) == 1;
      ::_exit(wrote && heard ? 0 : 1);
    }
    ::close(told[1]);
    ::close(go_on[0]);
    std::string paths;
    char chunk[512];
    for (ssize_t got; (got = ::read(told[0], chunk, sizeof chunk)) > 0;) {
      paths.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(told[0]);
    for (std::size_t at = 0, end; (end = paths.find('\n', at)) != std::string::npos; at = end + 1) {
      left.push_back(paths.substr(at, end - at));
    }
    ASSERT_EQ(left.size(), 2u) << paths;
    const std::string prefix = folders[0] + "/game-" + std::to_string(game) + "-";
    for (const std::string& path : left) {
      EXPECT_EQ(path.rfind(prefix, 0), 0u) << path;
      EXPECT_TRUE(exists(path)) << "the game leaves its bots' cgroups: " << path;
    }
    // The game is alive: nothing of it goes.
    EXPECT_EQ(CgroupSweeper::sweep(folders), 4);
    for (const std::string& path : left) EXPECT_TRUE(exists(path)) << path;
    ASSERT_EQ(::write(go_on[1], "x", 1), 1);
    ::close(go_on[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(game, &status, 0), game);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(CgroupSweeper::sweep(folders), 0);
    for (const std::string& path : left) EXPECT_FALSE(exists(path)) << path;
    for (const std::string& folder : folders) EXPECT_TRUE(exists(folder)) << folder;
  }
  for (const std::string& folder : folders) EXPECT_FALSE(exists(folder)) << folder;
}

// A bot's cgroup left by a killed game, still there when the league ends,
// goes with the league's sweeper; one of another name stays for the tree.
TEST(CgroupSweeper, RemovesAtItsEndWhatEndedGamesLeft) {
  const FakeRoot root;
  ASSERT_FALSE(root.path().empty());
  offerMemoryAndPids(root);
  auto tree = std::make_shared<const CgroupTree>(root.path());
  ASSERT_EQ(tree->kind(), CgroupKind::V1) << tree->why();
  const std::string folder = tree->folders()[0];
  // No process 1 started at tick 1 after the system's start: an ended game.
  const std::string ended = folder + "/game-1-1-bot-1";
  const std::string other = folder + "/game-1-bot-1";
  ASSERT_EQ(::mkdir(ended.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
  { const CgroupSweeper sweeper(tree); }
  EXPECT_FALSE(exists(ended));
  EXPECT_TRUE(exists(other));
}

}  // namespace
}  // namespace arena
