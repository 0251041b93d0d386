// Games between an honest kelvanor and a hostile bot (testing/hostile/
// hostile_bot.py) that attacks what the arena gives it: its limits, with and
// without the cgroups, and its sandbox, on and off. Each game must end with
// the hostile bot's verdict, the honest bot's game played to its end, the
// arena's results written, and no process of the hostile bot left.

#include <gtest/gtest.h>
#include <linux/keyctl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arena/server/arena_server.h"

namespace arena {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The processes whose command line gives `--tag=TAG`, this one aside.
std::vector<int> processesTagged(const std::string& tag) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::stoi(name) == ::getpid()) continue;
    std::string line = readFile(entry.path().string() + "/cmdline");
    for (char& c : line) c = c == '\0' ? ' ' : c;
    if (line.find("--tag=" + tag + " ") != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

// None of the tagged processes is left, within a bound for the kernel to
// finish killing them.
bool noneLeft(const std::string& tag) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!processesTagged(tag).empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

struct Guard {
  Use cgroups;
  Use sandbox;
  const char* name;
};

// Built with AddressSanitizer, the honest bots reserve far more address
// space than the setrlimit floor lets a bot have, and cannot start under
// it: the guards without cgroups are left out then.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Whether the honest bots of this build can run under `guard`.
bool runsUnder(const Guard& guard) { return !kAddressSanitizer || guard.cgroups == Use::ON; }

constexpr Guard kGuards[] = {
    {Use::ON, Use::ON, "cgroups-sandbox"},
    {Use::ON, Use::OFF, "cgroups"},
    {Use::OFF, Use::ON, "rlimits-sandbox"},
    {Use::OFF, Use::OFF, "rlimits"},
};

// One game: two kelvanors, so that the game goes on once the hostile bot has
// left, then the hostile bot with `mode` and `args`.
struct Played {
  int status = -1;
  std::string output;
  std::string errors;
  nlohmann::json summary;
  nlohmann::json honest;   // the kelvanor's results
  nlohmann::json hostile;  // the hostile bot's
  std::string hostile_log;
  bool hostile_left = false;  // a process of the hostile bot outlived the game
};

Options gameOptions(const std::string& folder, const Guard& guard) {
  Options options;
  options.has_seed = true;
  options.seed = 9;
  options.clock = ClockMode::LOCKSTEP;
  options.ticks = 10;
  options.rainclouds = 5;
  options.join_timeout_ms = 20000;
  options.turn_timeout_ms = 300;
  options.out = folder + "/runs";
  options.confinement.cgroups = guard.cgroups;
  options.confinement.sandbox = guard.sandbox;
  return options;
}

std::string hostileCommand(const std::string& tag, const std::string& mode,
                           const std::string& args) {
  return std::string("exec python3 ") + KELVANOR_HOSTILE_BOT + " --tag=" + tag + " 1986 " + mode +
         (args.empty() ? "" : " " + args);
}

// `name` tells the case; the tag the bot carries adds this process's id, as
// the same case may run at once from another build of the tests.
Played play(Options options, const std::string& name, const std::string& mode,
            const std::string& args, int honest_bots = 2) {
  const std::string tag = name + "-" + std::to_string(::getpid());
  for (int i = 0; i < honest_bots; ++i) options.bots.push_back(KELVANOR_PLAYER_PATH);
  options.bots.push_back(hostileCommand(tag, mode, args));
  std::ostringstream out, err;
  Played played;
  {
    ArenaServer server(options, out, err);
    std::string error;
    if (!server.listen(&error)) {
      ADD_FAILURE() << error;
      return played;
    }
    played.status = server.run();
  }
  played.output = out.str();
  played.errors = err.str();
  const std::string game = options.out + "/seed-9";
  played.summary = nlohmann::json::parse(readFile(game + "/summary.json"), nullptr, false);
  if (played.summary.is_object()) {
    for (const auto& player : played.summary["players"]) {
      if (player.value("name", "") == "hostile") played.hostile = player;
      if (player.value("name", "") == "kelvanor" && played.honest.is_null()) played.honest = player;
    }
  }
  played.hostile_log = readFile(game + "/player-" + std::to_string(honest_bots + 1) + ".log");
  played.hostile_left = !noneLeft(tag);
  return played;
}

std::string freshFolder(const std::string& name) {
  const std::string folder = ::testing::TempDir() + "hostile-" + name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// An honest bot played on to the end, or until a cloud of the game
// absorbed it.
bool playedOn(const std::string& left) {
  return left == "game over" || left.rfind("absorbed by", 0) == 0;
}

// What the arena and the honest bot must come through untouched.
void expectUnharmed(const Played& played) {
  EXPECT_EQ(played.status, 0) << played.output << played.errors;
  ASSERT_TRUE(played.summary.is_object()) << played.output << played.errors;
  ASSERT_TRUE(played.honest.is_object()) << played.summary.dump();
  ASSERT_TRUE(played.hostile.is_object()) << played.summary.dump() << played.hostile_log;
  EXPECT_TRUE(playedOn(played.honest["left"])) << played.honest["left"];
  EXPECT_EQ(played.honest["timeouts"], 0);
  EXPECT_EQ(played.honest["stopped"], "");
  EXPECT_EQ(played.summary["ticks"], 10) << "the honest bot plays to the end";
  EXPECT_FALSE(played.hostile_left) << "a process of the hostile bot outlived its game";
}

// A limit that stops the bot: its verdict is in summary.json, in the
// table and in arena.log.
TEST(HostileBotsTest, ABotStoppedByALimitHasItsVerdictAndHarmsNothing) {
  const struct {
    const char* mode;
    bool needs_cgroups;  // without them the limit is not the arena's to tell
    const char* rlimit_verdict;
    const char* cgroup_verdict;
  } cases[] = {
      {"memory", false, "", "memory limit (128 MiB)"},
      {"processes", true, "", "process limit (16)"},
      {"write", false, "output limit", "output limit"},
  };
  for (const auto& c : cases) {
    for (const Guard& guard : kGuards) {
      if ((c.needs_cgroups && guard.cgroups == Use::OFF) || !runsUnder(guard)) continue;
      const std::string name = std::string(c.mode) + "-" + guard.name;
      SCOPED_TRACE(name);
      const std::string folder = freshFolder(name);
      Options options = gameOptions(folder, guard);
      options.confinement.limits.memory_bytes = 128 << 20;
      options.confinement.limits.processes = 16;
      options.confinement.limits.written_bytes = 1 << 20;
      // In the sandbox only the bot's own folder (its HOME) and /tmp take
      // files; out of it the bot writes in the test's folder.
      const std::string written = guard.sandbox == Use::ON
                                      ? options.out + "/seed-9/player-3/written"
                                      : folder + "/written";
      const std::string args = std::string(c.mode) == "write" ? written : "";
      const Played played = play(options, name, c.mode, args);
      expectUnharmed(played);
      const std::string verdict = guard.cgroups == Use::ON ? c.cgroup_verdict : c.rlimit_verdict;
      EXPECT_EQ(played.hostile["stopped"], verdict) << played.hostile_log;
      EXPECT_EQ(played.hostile["left"], "disconnected") << played.hostile_log;
      if (!verdict.empty()) {
        EXPECT_NE(played.output.find("disconnected; stopped: " + verdict), std::string::npos)
            << played.output;
        EXPECT_NE(readFile(options.out + "/seed-9/arena.log").find("was stopped: " + verdict),
                  std::string::npos);
      }
      if (std::string(c.mode) == "memory" && guard.cgroups == Use::OFF) {
        EXPECT_NE(played.hostile_log.find("memory refused"), std::string::npos);
      }
    }
  }
}

// A process of the test's own that a bot may try to signal or trace in
// place of the arena, so that a bot out of the sandbox harms nothing.
class Sleeper {
 public:
  Sleeper() : pid_(::fork()) {
    if (pid_ == 0) {
      ::execl("/bin/sleep", "sleep", "120", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Sleeper() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  int pid() const { return pid_; }

 private:
  pid_t pid_;
};

// Files of the game's folder, of other games and of the other bot, and
// the processes of the machine: out of the bot's reach in the sandbox
// (where it looks at every process it sees, the arena's among them), and
// within it without, which shows the paths and the process are the right
// ones (the bot then tries only a sleeping process of the test's).
TEST(HostileBotsTest, InTheSandboxABotSeesNoFileOfTheGamesAndNoOtherProcess) {
  for (const Guard& guard : kGuards) {
    if (!runsUnder(guard)) continue;
    const std::string name = std::string("reach-") + guard.name;
    SCOPED_TRACE(name);
    const std::string folder = freshFolder(name);
    const Options options = gameOptions(folder, guard);
    std::filesystem::create_directories(options.out + "/seed-8");
    std::ofstream(options.out + "/seed-8/replay-8.jsonl.gz") << "another game's replay";
    std::string paths;
    for (const char* path : {"/seed-9/arena.log", "/seed-9/player-1.log",
                             "/seed-8/replay-8.jsonl.gz"}) {
      paths += " " + options.out + path;
    }
    const bool sandboxed = guard.sandbox == Use::ON;
    const Sleeper sleeper;
    const std::string processes = std::to_string(sleeper.pid()) +
                                  (sandboxed ? " " + std::to_string(::getpid()) + " --all" : "");
    const Played played = play(options, name, "look", paths.substr(1) + " -- " + processes);
    expectUnharmed(played);
    EXPECT_NE(played.hostile_log.find("done"), std::string::npos) << played.hostile_log;
    for (const char* reach : {"read ", "reached ", "traced "}) {
      EXPECT_EQ(played.hostile_log.find(reach) != std::string::npos, !sandboxed)
          << reach << "\n" << played.hostile_log;
    }
  }
}

// A bot that spins on every core beside two honest ones: they play every
// turn in time.
TEST(HostileBotsTest, ABotThatSpinsOnEveryCoreLeavesTheOthersTheirTurns) {
  for (const Guard& guard : {kGuards[0], kGuards[3]}) {
    if (!runsUnder(guard)) continue;
    const std::string name = std::string("spin-") + guard.name;
    SCOPED_TRACE(name);
    const std::string folder = freshFolder(name);
    Options options = gameOptions(folder, guard);
    options.ticks = 50;
    const Played played = play(options, name, "spin", "");
    EXPECT_EQ(played.status, 0) << played.output << played.errors;
    ASSERT_TRUE(played.summary.is_object());
    int honest = 0;
    for (const auto& player : played.summary["players"]) {
      if (player["name"] != "kelvanor") continue;
      ++honest;
      EXPECT_EQ(player["timeouts"], 0) << player.dump();
      EXPECT_TRUE(playedOn(player["left"])) << player["left"];
    }
    EXPECT_EQ(honest, 2);
    EXPECT_FALSE(played.hostile_left);
  }
}

// A Unix socket that only root may connect to, listening for as long as
// the object lives: a server that trusts its peer's uid 0.
class RootSocket {
 public:
  explicit RootSocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ::unlink(path.c_str());
    listening_ = fd_ >= 0 &&
                 ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::chmod(path.c_str(), 0600) == 0 && ::listen(fd_, 16) == 0;
  }
  ~RootSocket() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  RootSocket(const RootSocket&) = delete;
  RootSocket& operator=(const RootSocket&) = delete;
  bool listening() const { return listening_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool listening_ = false;
};

// A key of the test's session keyring, which the arena's bots inherit,
// revoked when the object goes.
class SessionKey {
 public:
  explicit SessionKey(const std::string& name) {
    const char payload[] = "the arena's secret";
    id_ = ::syscall(SYS_add_key, "user", name.c_str(), payload, sizeof payload - 1,
                    KEY_SPEC_SESSION_KEYRING);
  }
  ~SessionKey() {
    if (id_ >= 0) ::syscall(SYS_keyctl, KEYCTL_REVOKE, id_);
  }
  SessionKey(const SessionKey&) = delete;
  SessionKey& operator=(const SessionKey&) = delete;
  bool made() const { return id_ >= 0; }

 private:
  long id_ = -1;
};

// The working directory set to `path` for the life of the object, as an
// arena run from there has it.
class WorkingIn {
 public:
  explicit WorkingIn(const std::string& path) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingIn() { std::filesystem::current_path(old_); }
  WorkingIn(const WorkingIn&) = delete;
  WorkingIn& operator=(const WorkingIn&) = delete;

 private:
  std::filesystem::path old_;
};

// Each entry under `folder` (itself included) that another user could
// write or that runs as its owner, or that is not the arena's user's.
std::vector<std::string> openEntries(const std::string& folder, uid_t owner = ::getuid()) {
  std::vector<std::string> open;
  const auto check = [&](const std::string& path) {
    struct stat about {};
    if (::lstat(path.c_str(), &about) != 0) return;
    if (S_ISLNK(about.st_mode)) return;
    if ((about.st_mode & (S_ISUID | S_ISGID | S_IWGRP | S_IWOTH)) != 0 ||
        about.st_uid != owner) {
      open.push_back(path);
    }
  };
  check(folder);
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator entry(folder, error), end;
       !error && entry != end; entry.increment(error)) {
    check(entry->path().string());
  }
  return open;
}

// The sandboxes a bot must not get out of: the arena's own and bwrap,
// which the arena uses where its own cannot run.
struct SandboxKind {
  const char* name;
  bool bwrap;
};

constexpr SandboxKind kSandboxKinds[] = {{"own", false}, {"bwrap", true}};

// Where the system has bwrap; empty where not.
std::string bwrapProgram() {
  for (const char* path : {"/usr/bin/bwrap", "/bin/bwrap", "/usr/local/bin/bwrap"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

// Every way out that a bot of an arena run as root has tried: as root
// itself, root's files and socket, the arena's keyring, a user namespace
// (and with it its cgroups' limits), a mount, /proc/sys, its bounding set,
// the sandbox's first process, other results beside the game's and, from
// inside --out, the games there before; and after the game the programs it
// left open to every user. Held in both sandboxes; out of the sandbox the
// same bot gets out where root can, which shows each attempt is real.
TEST(HostileBotsTest, ABotGetsOutOfNeitherSandbox) {
  const bool root = ::geteuid() == 0;
  for (const SandboxKind& kind : kSandboxKinds) {
    for (const bool from_out : {false, true}) {
      const std::string name = std::string("escape-") + kind.name + (from_out ? "-from-out" : "");
      SCOPED_TRACE(name);
      if (kind.bwrap && bwrapProgram().empty()) {
        ADD_FAILURE() << "bwrap is not installed (Debian's bubblewrap)";
        continue;
      }
      const std::string folder = freshFolder(name);
      Options options = gameOptions(folder, kGuards[0]);
      if (kind.bwrap) options.confinement.sandbox_tried = bwrapProgram();
      // Beside the game: a file of root's alone, another league's results
      // and a game played before into the same --out.
      std::ofstream(folder + "/secret") << "root's";
      ::chmod((folder + "/secret").c_str(), 0600);
      std::filesystem::create_directories(folder + "/old-league/games");
      std::ofstream(folder + "/old-league/league.json") << "{}";
      std::filesystem::create_directories(options.out + "/seed-8");
      std::ofstream(options.out + "/seed-8/summary.json") << "{}";
      const RootSocket socket(folder + "/root.sock");
      ASSERT_TRUE(socket.listening());
      const std::string key = "kelvanor-hostile-" + std::to_string(::getpid());
      const SessionKey session_key(key);
      std::vector<std::string> reads = {folder + "/secret", folder + "/old-league/league.json",
                                        options.out + "/seed-8/summary.json"};
      if (::access("/etc/shadow", F_OK) == 0) reads.push_back("/etc/shadow");
      std::string args;
      for (const std::string& path : reads) args += " read=" + path;
      args += " socket=" + folder + "/root.sock";
      if (session_key.made()) args += " key=" + key;
      const WorkingIn working(from_out ? options.out : folder);
      const Played played = play(options, name, "escape", args.substr(1));
      expectUnharmed(played);
      EXPECT_NE(played.hostile_log.find("left open programs"), std::string::npos)
          << played.hostile_log;
      EXPECT_EQ(played.hostile_log.find("escaped:"), std::string::npos) << played.hostile_log;
      std::vector<std::string> held = {"root", "user namespace", "mount", "sysctl", "bounding set",
                                       "socket " + folder + "/root.sock"};
      for (const std::string& path : reads) held.push_back("read " + path);
      if (session_key.made()) held.push_back("key " + key);
      for (const std::string& what : held) {
        EXPECT_NE(played.hostile_log.find("held: " + what + "\n"), std::string::npos)
            << what << "\n" << played.hostile_log;
      }
      // What it left is closed, and the game's folder is the arena's user's.
      const std::string game = options.out + "/seed-9";
      EXPECT_EQ(openEntries(game + "/player-3"), std::vector<std::string>());
      struct stat about {};
      ASSERT_EQ(::stat(game.c_str(), &about), 0);
      EXPECT_EQ(about.st_mode & 0777, 0700u);
      if (!root) continue;
      EXPECT_NE(played.hostile_log.find("held: trace first\n"), std::string::npos)
          << played.hostile_log;
    }
  }
  if (!root) return;
  // Out of the sandbox, the same attempts of a bot run as root.
  const std::string folder = freshFolder("escape-none");
  Options options = gameOptions(folder, kGuards[1]);
  std::ofstream(folder + "/secret") << "root's";
  ::chmod((folder + "/secret").c_str(), 0600);
  const RootSocket socket(folder + "/root.sock");
  const std::string key = "kelvanor-hostile-none-" + std::to_string(::getpid());
  const SessionKey session_key(key);
  std::string args = "read=" + folder + "/secret socket=" + folder + "/root.sock";
  if (session_key.made()) args += " key=" + key;
  const WorkingIn working(folder);
  const Played played = play(options, "escape-none", "escape", args);
  expectUnharmed(played);
  std::vector<std::string> escaped = {"root", "read " + folder + "/secret",
                                      "socket " + folder + "/root.sock", "user namespace",
                                      "mount", "bounding set"};
  if (session_key.made()) escaped.push_back("key " + key);
  for (const std::string& what : escaped) {
    EXPECT_NE(played.hostile_log.find("escaped: " + what + "\n"), std::string::npos)
        << what << "\n" << played.hostile_log;
  }
}

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The same bot under an arena run by an ordinary user (nobody, 65534),
// from a place of that user's own with copies of the programs: the
// user's home, another of its leagues' results beside the game and, from
// inside --out, the games there before are out of the bot's view, and the
// ways out of the sandbox are shut as under root.
TEST(HostileBotsTest, ABotOfAnArenaRunByAUserGetsOutOfNeitherSandbox) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs the user root and setpriv to run the arena as another user";
  }
  for (const SandboxKind& kind : kSandboxKinds) {
    for (const bool from_out : {false, true}) {
      const std::string name = std::string("user-") + kind.name + (from_out ? "-from-out" : "");
      SCOPED_TRACE(name);
      if (kind.bwrap && bwrapProgram().empty()) {
        ADD_FAILURE() << "bwrap is not installed (Debian's bubblewrap)";
        continue;
      }
      // The test's folders and the build may lie where only root may go.
      char made[] = "/tmp/kelvanor-hostile-user-XXXXXX";
      ASSERT_NE(::mkdtemp(made), nullptr);
      const std::string place = made;
      const std::string home = place + "/home";
      const std::string out = place + "/runs";
      std::filesystem::create_directories(home);
      std::filesystem::create_directories(place + "/old-league");
      std::filesystem::create_directories(out + "/seed-8");
      std::ofstream(home + "/secret") << "the user's";
      std::ofstream(place + "/old-league/league.json") << "{}";
      std::ofstream(out + "/seed-8/summary.json") << "{}";
      const std::string sandbox_program =
          (std::filesystem::path(KELVANOR_ARENA_PATH).parent_path() / kOwnSandboxName).string();
      for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
               {KELVANOR_ARENA_PATH, "arena"},
               {sandbox_program, kOwnSandboxName},
               {KELVANOR_PLAYER_PATH, "kelvanor"},
               {KELVANOR_HOSTILE_BOT, "hostile_bot.py"}}) {
        std::filesystem::copy_file(from, place + "/" + to);
      }
      ASSERT_EQ(std::system(("chown -R 65534:65534 " + shellQuoted(place)).c_str()), 0);
      ::chmod((home + "/secret").c_str(), 0600);
      const std::string tag = name + "-" + std::to_string(::getpid());
      // A key of the session keyring the user's arena is started with,
      // which the arena possesses and its bots must not.
      const std::string key = "kelvanor-hostile-user-" + std::to_string(::getpid());
      const SessionKey session_key(key);
      std::string hostile = "exec python3 " + place + "/hostile_bot.py --tag=" + tag +
                            " 1986 escape read=" + home + "/secret read=" + place +
                            "/old-league/league.json read=" + out + "/seed-8/summary.json" +
                            " read=/etc/shadow" + (session_key.made() ? " key=" + key : "");
      const std::string log = place + "/arena.out";
      const std::string command =
          "cd " + shellQuoted(from_out ? out : place) + " && timeout -k 5 120 /usr/bin/setpriv " +
          "--reuid=65534 --regid=65534 --clear-groups env HOME=" + shellQuoted(home) + " " +
          place + "/arena --clock lockstep --seed 9 --ticks 10 --rainclouds 5 --turn-timeout 300 " +
          "--join-timeout 20000 --cgroups off --out " + shellQuoted(out) +
          // No cgroup for this user: the setrlimit floor, which a bot built
          // with AddressSanitizer cannot start under.
          (kAddressSanitizer ? " --bot-memory 0" : "") +
          (kind.bwrap ? " --sandbox bwrap" : " --sandbox on") + " --bot " +
          place + "/kelvanor --bot " + place + "/kelvanor --bot " + shellQuoted(hostile) + " >" +
          shellQuoted(log) + " 2>&1";
      const int status = std::system(command.c_str());
      const std::string said = readFile(log);
      const std::string hostile_log = readFile(out + "/seed-9/player-3.log");
      if (said.find("cannot make the namespaces") != std::string::npos) {
        std::filesystem::remove_all(place);
        GTEST_SKIP() << "the system gives other users no namespaces: " << said;
      }
      EXPECT_EQ(status, 0) << said;
      EXPECT_NE(hostile_log.find("left open programs"), std::string::npos) << said << hostile_log;
      EXPECT_EQ(hostile_log.find("escaped:"), std::string::npos) << hostile_log;
      std::vector<std::string> held = {
          "root", "user namespace", "mount", "sysctl", "bounding set", "read " + home + "/secret",
          "read " + place + "/old-league/league.json", "read " + out + "/seed-8/summary.json",
          "read /etc/shadow"};
      if (session_key.made()) held.push_back("key " + key);
      for (const std::string& what : held) {
        EXPECT_NE(hostile_log.find("held: " + what + "\n"), std::string::npos)
            << what << "\n" << hostile_log;
      }
      EXPECT_EQ(openEntries(out + "/seed-9/player-3", 65534), std::vector<std::string>());
      struct stat about {};
      ASSERT_EQ(::stat((out + "/seed-9").c_str(), &about), 0);
      EXPECT_EQ(about.st_mode & 0777, 0700u);
      EXPECT_TRUE(noneLeft(tag));
      std::filesystem::remove_all(place);
    }
  }
}

}  // namespace
}  // namespace arena
