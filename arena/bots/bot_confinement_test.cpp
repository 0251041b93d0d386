#include "arena/bots/bot_confinement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "arena/bots/bot_process.h"
#include "arena/bots/bot_sandbox.h"

namespace arena {
namespace {

std::string freshFolder(const std::string& name) {
  const std::string folder = ::testing::TempDir() + "confinement-" + name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// `confinement` prepared for a game in `folder` with `cgroups` and
// `sandbox`: empty, or why the system cannot give them.
std::string prepareWith(BotConfinement* confinement, Use cgroups, Use sandbox,
                        const std::string& folder) {
  BotConfinement::Settings settings;
  settings.cgroups = cgroups;
  settings.sandbox = sandbox;
  std::vector<std::string> notes;
  std::string error;
  return confinement->prepare(settings, folder, &notes, &error) ? "" : error;
}

// PATH set to `path` for the life of the object.
class PathAs {
 public:
  explicit PathAs(const std::string& path) {
    const char* old = std::getenv("PATH");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("PATH", path.c_str(), 1);
  }
  ~PathAs() {
    if (had_) {
      ::setenv("PATH", old_.c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  PathAs(const PathAs&) = delete;
  PathAs& operator=(const PathAs&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

bool holds(const std::vector<std::string>& notes, const std::string& part) {
  return std::any_of(notes.begin(), notes.end(),
                     [&](const std::string& note) { return note.find(part) != std::string::npos; });
}

// What is asked for with "on" and missing stops the game with why; with
// "auto" it is said once and gone without.
TEST(BotConfinementTest, OnStopsTheGameWhereAutoGoesWithoutAndSaysSo) {
  const std::string folder = freshFolder("modes");
  const std::string empty_root = freshFolder("no-cgroups");  // no proc/self/mounts
  const PathAs no_bwrap(freshFolder("no-bwrap"));
  const std::string no_own = freshFolder("no-own-sandbox");
  const struct {
    Use cgroups;
    Use sandbox;
    bool ok;
    const char* said;
  } cases[] = {
      {Use::ON, Use::OFF, false, "no cgroups for the bots"},
      {Use::AUTO, Use::OFF, true, "the bots' limits are setrlimit's only"},
      {Use::OFF, Use::ON, false, "no sandbox for the bots: kelvanor-sandbox is not beside the arena, and bwrap is not on the PATH"},
      {Use::OFF, Use::AUTO, true, "the bots run without a sandbox: kelvanor-sandbox is not beside the arena, and bwrap is not on the PATH"},
      {Use::OFF, Use::OFF, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    BotConfinement::Settings settings;
    settings.cgroups = c.cgroups;
    settings.sandbox = c.sandbox;
    settings.cgroup_root = empty_root;
    settings.sandbox_folder = no_own;
    BotConfinement confinement;
    std::vector<std::string> notes;
    std::string error;
    EXPECT_EQ(confinement.prepare(settings, folder, &notes, &error), c.ok);
    if (c.ok) {
      EXPECT_TRUE(error.empty()) << error;
      EXPECT_EQ(notes.empty(), std::string(c.said).empty());
      if (!notes.empty()) {
        EXPECT_TRUE(holds(notes, c.said)) << notes.front();
      }
    } else {
      EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
    EXPECT_FALSE(confinement.sandboxed());
    EXPECT_FALSE(confinement.hasCgroups());
  }
}

// The sandbox's words: the folders that exist are hidden, in order (one
// inside another with it), before the bot's own folder is bound; the shell
// comes after them.
TEST(BotConfinementTest, TheSandboxHidesTheFoldersThatExistAndBindsTheBotsOwn) {
  const std::string folder = freshFolder("words");
  std::filesystem::create_directories(folder + "/runs/seed-1/player-2");
  const BotSandbox sandbox("/usr/bin/bwrap");
  const std::vector<std::string> words = sandbox.wrapper(
      folder + "/runs/seed-1/player-2", "/work",
      {folder + "/runs", folder + "/missing", folder + "/runs/seed-1"});
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.front(), "/usr/bin/bwrap");
  EXPECT_EQ(words.back(), "--");
  const auto at = [&](const std::string& word) {
    return std::find(words.begin(), words.end(), word) - words.begin();
  };
  for (const char* word : {"--unshare-pid", "--die-with-parent", "--new-session"}) {
    EXPECT_LT(at(word), static_cast<long>(words.size())) << word;
  }
  EXPECT_EQ(at(folder + "/runs/seed-1"), static_cast<long>(words.size()));
  EXPECT_EQ(at(folder + "/missing"), static_cast<long>(words.size()));
  EXPECT_EQ(words[at(folder + "/runs") - 1], "--tmpfs");
  EXPECT_EQ(std::count(words.begin(), words.end(), "--tmpfs"), 1);
  const long bound = at("--bind");
  ASSERT_LT(bound + 2, static_cast<long>(words.size()));
  EXPECT_GT(bound, at(folder + "/runs"));
  EXPECT_EQ(words[bound + 1], folder + "/runs/seed-1/player-2");
  EXPECT_EQ(words[at("--chdir") + 1], "/work");
  EXPECT_TRUE(BotSandbox().wrapper(folder, folder, {}).empty());
  // A folder that holds the working directory is not hidden: the bot's
  // command names its files from there.
  const std::vector<std::string> from_out =
      sandbox.wrapper(folder + "/runs/seed-1/player-2", folder + "/runs",
                      {folder + "/runs", folder + "/runs/seed-1", folder});
  EXPECT_EQ(std::count(from_out.begin(), from_out.end(), "--tmpfs"), 1);
  EXPECT_NE(std::find(from_out.begin(), from_out.end(), folder + "/runs/seed-1"), from_out.end());
  // The order of the list does not matter.
  const std::vector<std::string> inner_first = sandbox.wrapper(
      folder + "/runs/seed-1/player-2", "/work", {folder + "/runs/seed-1", folder + "/runs"});
  EXPECT_EQ(std::count(inner_first.begin(), inner_first.end(), "--tmpfs"), 1);
  EXPECT_NE(std::find(inner_first.begin(), inner_first.end(), folder + "/runs"), inner_first.end());
  // The arena's own sandbox is given the same in its own words.
  const BotSandbox own("/opt/kelvanor/kelvanor-sandbox");
  EXPECT_TRUE(own.own());
  EXPECT_FALSE(sandbox.own());
  EXPECT_EQ(own.wrapper(folder + "/runs/seed-1/player-2", "/work",
                        {folder + "/runs", folder + "/missing", folder + "/runs/seed-1"}),
            (std::vector<std::string>{"/opt/kelvanor/kelvanor-sandbox", "--folder",
                                      folder + "/runs/seed-1/player-2", "--chdir", "/work",
                                      "--hide", folder + "/runs", "--argv0", "sh", "--"}));
}

// A sandboxed bot's folder is made for it, its own (0700), and named in
// its start; without the sandbox nothing is made.
TEST(BotConfinementTest, ASandboxedBotGetsAFolderOfItsOwn) {
  const std::string folder = freshFolder("start");
  for (const Use sandbox : {Use::ON, Use::OFF}) {
    BotConfinement confinement;
    const std::string why = prepareWith(&confinement, Use::OFF, sandbox, folder);
    if (!why.empty()) {
      ASSERT_EQ(sandbox, Use::ON);
      GTEST_SKIP() << "no sandbox here: " << why;
    }
    std::string error;
    const std::string own = folder + (sandbox == Use::ON ? "/on" : "/off");
    BotProcess::Start start;
    ASSERT_TRUE(confinement.startOf(1, "true", folder + "/log", own, &start, &error)) << error;
    EXPECT_EQ(start.command, "true");
    EXPECT_EQ(start.number, 1);
    EXPECT_EQ(std::filesystem::exists(own), sandbox == Use::ON);
    EXPECT_EQ(start.wrapper.empty(), sandbox == Use::OFF);
    if (sandbox == Use::ON) {
      struct stat info {};
      ASSERT_EQ(::stat(own.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
  }
}

// What a bot leaves behind (processes it started and left) dies with it,
// and its cgroup goes with it, in the sandbox and out.
TEST(BotConfinementTest, WhatABotLeftDiesWithItAndItsCgroupGoes) {
  for (const Use sandbox : {Use::OFF, Use::ON}) {
    SCOPED_TRACE(sandbox == Use::ON ? "sandbox" : "no sandbox");
    const std::string folder = freshFolder(sandbox == Use::ON ? "orphans-on" : "orphans-off");
    BotConfinement confinement;
    const std::string why = prepareWith(&confinement, Use::ON, sandbox, folder);
    if (!why.empty()) GTEST_SKIP() << "no cgroups or no sandbox here: " << why;
    std::string error;
    std::vector<std::string> cgroups;
    {
      BotProcess::Start start;
      ASSERT_TRUE(confinement.startOf(0, "sleep 60 & sleep 60 & sleep 60 &", folder + "/log",
                                      folder + "/bot", &start, &error))
          << error;
      start.output = BotProcess::Output::LOG;
      BotProcess bot(start);
      ASSERT_TRUE(bot.started());
      // The shell has started its sleepers and ended: they are orphans.
      for (int i = 0; i < 1000 && !bot.poll(); ++i) ::usleep(10000);
      ASSERT_TRUE(bot.poll());
      const std::string arena = "kelvanor-arena-" + std::to_string(::getpid());
      for (const auto& entry : std::filesystem::recursive_directory_iterator("/sys/fs/cgroup")) {
        if (entry.path().filename() == "bot-0" &&
            entry.path().string().find(arena) != std::string::npos) {
          cgroups.push_back(entry.path().string());
        }
      }
      EXPECT_FALSE(cgroups.empty());
      bot.end();
    }
    for (const std::string& cgroup : cgroups) {
      EXPECT_FALSE(std::filesystem::exists(cgroup)) << cgroup;
    }
  }
}

// The names of a bot's processes (its cgroup's), sorted, once `count` of
// them run; fewer after five seconds.
std::vector<std::string> namesOnceThere(const BotProcess& bot, std::size_t count) {
  std::vector<std::string> names;
  for (int i = 0; i < 500; ++i) {
    names.clear();
    for (const int pid : bot.processes()) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      if (std::getline(comm, name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    if (names.size() >= count && std::find(names.begin(), names.end(), "sleep") != names.end()) {
      break;
    }
    ::usleep(10000);
  }
  return names;
}

// A bot that names its program by a path is that program: no shell waits
// beside it; in the sandbox there are only the sandbox's own two processes,
// one outside that watches and the first process inside.
TEST(BotConfinementTest, ABotNamedByItsPathRunsWithNoShellOrReaperBesideIt) {
  const struct {
    Use sandbox;
    std::vector<std::string> names;
  } cases[] = {
      {Use::OFF, {"sleep"}},
      {Use::ON, {"SANDBOX", "SANDBOX", "sleep"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sandbox == Use::ON ? "sandbox" : "no sandbox");
    const std::string folder = freshFolder(c.sandbox == Use::ON ? "direct-on" : "direct-off");
    BotConfinement confinement;
    const std::string why = prepareWith(&confinement, Use::ON, c.sandbox, folder);
    if (!why.empty()) GTEST_SKIP() << "no cgroups or no sandbox here: " << why;
    // The sandbox's program, as the system names its processes (15 bytes).
    std::vector<std::string> names = c.names;
    for (std::string& name : names) {
      if (name == "SANDBOX") {
        name = std::filesystem::path(confinement.sandbox().program()).filename().string().substr(0, 15);
      }
    }
    std::sort(names.begin(), names.end());
    BotProcess::Start start;
    std::string error;
    ASSERT_TRUE(confinement.startOf(0, "/bin/sleep 60", folder + "/log", folder + "/bot", &start,
                                    &error))
        << error;
    start.output = BotProcess::Output::LOG;
    BotProcess bot(start);
    ASSERT_TRUE(bot.started());
    EXPECT_EQ(namesOnceThere(bot, names.size()), names);
    bot.end();
  }
}

}  // namespace
}  // namespace arena
