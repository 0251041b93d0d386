// The kernel's controls over a bot on Linux: a cgroup per bot (v2, or v1
// where a system has only that) beneath a folder the arena makes once, and a
// setrlimit floor that works without root. A CgroupTree owns the arena's
// folders and a BotCgroup its bot's, each removed with its owner; both are
// used from one thread, and one tree is made per process. What a child runs
// between fork and exec (joinCgroup, applyRlimitFloor) is async-signal-safe
// and uses only what was prepared before fork.
#ifndef KELVANOR_ARENA_BOTS_BOT_CGROUPS_H_
#define KELVANOR_ARENA_BOTS_BOT_CGROUPS_H_

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "arena/bots/bot_limits.h"

namespace arena {

// How the system offers cgroups to the arena.
enum class CgroupKind { NONE, V1, V2 };

// A folder made in a cgroup hierarchy. Destruction removes it, waiting a
// little for processes that were just killed to leave; it stays when
// something still holds it.
class CgroupFolder {
 public:
  // Makes the folder `path`; null, with the reason in *why, when it cannot
  // (it already exists, or the system refuses).
  static std::unique_ptr<CgroupFolder> make(const std::string& path, std::string* why);
  ~CgroupFolder();

  CgroupFolder(const CgroupFolder&) = delete;
  CgroupFolder& operator=(const CgroupFolder&) = delete;

  const std::string& path() const { return path_; }
  // Leaves the folder where it is when this goes: a process that did not
  // make it (one forked from its maker) does not remove it.
  void keep() { kept_ = true; }

 private:
  explicit CgroupFolder(std::string path) : path_(std::move(path)) {}
  bool kept_ = false;
  std::string path_;
};

// A "key value" counter file of a cgroup (pids.events, memory.events) kept
// open and read again from its start: a read costs the kernel no walk of
// the path, as the arena reads one such file of every bot many times a
// second.
class CounterFile {
 public:
  // Opens `path`; a file that cannot be opened reads as having no counters.
  explicit CounterFile(const std::string& path);
  ~CounterFile();

  CounterFile(const CounterFile&) = delete;
  CounterFile& operator=(const CounterFile&) = delete;

  // The number after `key` on its line now; -1 when there is no such line
  // or the file cannot be read.
  long long value(const std::string& key) const;

 private:
  int fd_;
};

// The cgroup of one bot, with its limits written. Made by CgroupTree::makeBot.
class BotCgroup {
 public:
  // Kills what is still in the cgroup, then removes its folders; in a
  // process forked from the tree's maker the folders stay while the maker is
  // alive, for its CgroupSweeper to remove once this process has ended.
  ~BotCgroup();

  BotCgroup(const BotCgroup&) = delete;
  BotCgroup& operator=(const BotCgroup&) = delete;

  // The cgroup.procs files (one on v2, one per controller on v1), ended by a
  // null, for joinCgroup in the child. Live while this cgroup is.
  const char* const* procsFiles() const { return procs_pointers_.data(); }
  // The cgroup's folders, for a caller that shows or checks them.
  std::vector<std::string> folders() const;
  // Which limit stopped the bot, read from the cgroup's counters, once its
  // program has ended; `end_signal` is the signal that ended it, or 0 if it
  // exited. A refused process counts even when the program then exited.
  BotStop stopped(int end_signal) const;
  // True once the process limit has refused the bot a process.
  bool refusedProcess() const;
  // The processes in the cgroup now, as its cgroup.procs lists them.
  std::vector<int> processes() const;
  // SIGKILL to every process in the cgroup (cgroup.kill on v2 where there is
  // one) until none is left; false if some were still there after about two
  // seconds.
  bool kill();

 private:
  friend class CgroupTree;
  BotCgroup(CgroupKind kind, const BotLimits& limits,
            std::vector<std::unique_ptr<CgroupFolder>> folders);
  // The folders stay when this goes while `keeper`, this process's parent,
  // is alive.
  void leaveFolders(int keeper) { keeper_ = keeper; }

  CgroupKind kind_;
  BotLimits limits_;
  // V2: the one folder; V1: memory, pids, then cpu when there is a cpu limit.
  std::vector<std::unique_ptr<CgroupFolder>> folders_;
  int keeper_ = 0;  // the process that removes the folders, or 0 for this one
  std::vector<std::string> procs_;
  std::vector<const char*> procs_pointers_;  // procs_ as C strings, then null
  CounterFile pids_events_;
};

// Finds how the system offers cgroups and makes the arena's folder in each
// hierarchy it uses: on v2 `kelvanor-arena-<pid>` (with `-<n>` for a tree
// made while another is alive in the process) beneath the arena's own
// cgroup, with memory and pids (and cpu) passed on to its children; on v1
// one such folder beneath the arena's cgroup of each of memory, pids and
// cpu. The bots' cgroups go in those folders: `bot-<n>` from the process
// that made the tree, `game-<pid>-bot-<n>` from a process forked from it (a
// league makes one tree for all its games, each game a process of its own).
class CgroupTree {
 public:
  // Looks under `root`: "/" for this system; a test gives a folder of its own
  // that holds proc/self/mounts, proc/self/cgroup and the mounts they name.
  explicit CgroupTree(const std::string& root = "/");
  // Removes the arena's folders, with what bots of killed processes left in
  // them, in the process that made the tree alone. REQUIRES: every BotCgroup
  // made by this tree in this process has been destroyed.
  ~CgroupTree();

  CgroupTree(const CgroupTree&) = delete;
  CgroupTree& operator=(const CgroupTree&) = delete;

  CgroupKind kind() const { return kind_; }
  // Why the bots get no cgroups, for the caller to print once; empty when
  // kind() is not NONE.
  const std::string& why() const { return why_; }
  // Whether a bot may have a CPU limit: there is a cpu controller.
  bool hasCpu() const { return has_cpu_; }
  // The arena's folders: one on v2; memory, pids (and cpu) on v1.
  std::vector<std::string> folders() const;
  // A cgroup for bot `number` holding `limits`; null, with the reason in
  // *why, when there is none to make or the system refuses a limit. The
  // cgroup must not outlive this tree.
  std::unique_ptr<BotCgroup> makeBot(const BotLimits& limits, int number, std::string* why) const;

 private:
  struct Mount;
  bool findV2(const std::string& root, const std::vector<Mount>& mounts, std::string* why);
  bool findV1(const std::string& root, const std::vector<Mount>& mounts, std::string* why);
  std::unique_ptr<BotCgroup> makeV2Bot(const BotLimits& limits, const std::string& name,
                                       std::string* why) const;
  std::unique_ptr<BotCgroup> makeV1Bot(const BotLimits& limits, const std::string& name,
                                       std::string* why) const;

  int number_;  // names the arena's folders apart from another tree's
  int maker_;   // the process that made the tree
  CgroupKind kind_ = CgroupKind::NONE;
  std::string why_;
  bool has_cpu_ = false;
  // V2: the one folder; V1: memory, pids, then cpu when there is one.
  std::vector<std::unique_ptr<CgroupFolder>> folders_;
};

// Removes, in the process that made `tree`, the cgroups that bots of the
// processes forked from it left: `game-<pid>-<start>-bot-<n>`, once the
// process of that id and start time has ended. A game's process ends without
// waiting for the system to take its bots' cgroups down, which under
// hundreds of games at once took it seconds; a thread of its own does that
// here, twice a second.
class CgroupSweeper {
 public:
  explicit CgroupSweeper(std::shared_ptr<const CgroupTree> tree);
  // Stops after a last sweep, which waits up to about two seconds for what
  // was just killed to leave.
  ~CgroupSweeper();

  CgroupSweeper(const CgroupSweeper&) = delete;
  CgroupSweeper& operator=(const CgroupSweeper&) = delete;

  // Removes, in each of `folders`, the cgroups of ended processes that no
  // process holds; returns how many such cgroups are left (still held, or of
  // a process alive).
  static int sweep(const std::vector<std::string>& folders);

 private:
  void run();

  std::shared_ptr<const CgroupTree> tree_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// Moves the calling process into every file of `procs_files` (ended by a
// null) by writing "0" to each. Async-signal-safe, for the child between
// fork and exec. True when every write succeeded.
bool joinCgroup(const char* const* procs_files);

// The setrlimit floor of a bot, made before fork and applied by the child.
struct RlimitFloor {
  struct Entry {
    int resource;
    std::uint64_t limit;  // soft and hard alike
  };
  Entry entries[4];
  int count = 0;
};

// RLIMIT_FSIZE for written_bytes (with no core file, which it would not
// count); RLIMIT_DATA for memory_bytes unless `memory_in_cgroup`, as the
// cgroup's limit is then the one that speaks. Processes are left to the
// cgroup: RLIMIT_NPROC counts every process of the user and binds no root.
RlimitFloor makeRlimitFloor(const BotLimits& limits, bool memory_in_cgroup);
// Applies the floor to the calling process. Async-signal-safe. True when
// every limit was set.
bool applyRlimitFloor(const RlimitFloor& floor);

// Which limit a signal that ended a bot stands for: SIGXFSZ is the output
// limit, SIGXCPU the CPU limit, any other SIGNAL, and 0 (an exit) NONE.
BotStop stopBySignal(int end_signal);

}  // namespace arena

#endif  // KELVANOR_ARENA_BOTS_BOT_CGROUPS_H_
