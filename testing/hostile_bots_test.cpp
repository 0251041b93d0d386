// Games between an honest kelvanor and a hostile bot (testing/hostile/
// hostile_bot.py) that attacks what the arena gives it: its limits, with and
// without the cgroups, and its sandbox, on and off. Each game must end with
// the hostile bot's verdict, the honest bot's game played to its end, the
// arena's results written, and no process of the hostile bot left.

#include <gtest/gtest.h>
#include <signal.h>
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

}  // namespace
}  // namespace arena
