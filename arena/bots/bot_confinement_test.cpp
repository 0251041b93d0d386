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

// The environment variable `name` set to `value` for the life of the
// object.
class VariableAs {
 public:
  VariableAs(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~VariableAs() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  VariableAs(const VariableAs&) = delete;
  VariableAs& operator=(const VariableAs&) = delete;

 private:
  const char* name_;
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
  const VariableAs no_bwrap("PATH", freshFolder("no-bwrap"));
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

// What a bot's view shows of the host beside the system: the working
// directory and the folders of its program and script, never a home, /tmp
// or / whole (then the file alone), nothing in a hidden folder.
TEST(BotConfinementTest, TheViewShowsTheWorkingDirectoryAndTheCommandsFilesOnly) {
  const std::string folder = freshFolder("readable");
  for (const char* file : {"/proj/bots/bot.py", "/proj/kelvanor", "/home/mine.py", "/out/x/bot",
                           "/elsewhere/bot"}) {
    std::filesystem::create_directories(std::filesystem::path(folder + file).parent_path());
    std::ofstream(folder + file) << "x";
  }
  const VariableAs home("HOME", folder + "/home");
  std::filesystem::create_directories(folder + "/bin");
  std::ofstream(folder + "/bin/kelvanor-path-test-bot") << "#!/bin/sh\n";
  const VariableAs path("PATH", folder + "/bin:/usr/bin:/bin");
  std::filesystem::create_directories(folder + "/links");
  std::filesystem::create_symlink(folder + "/elsewhere/bot", folder + "/links/bot");
  const std::string proj = folder + "/proj";
  const struct {
    std::string working;
    std::string command;
    std::vector<std::string> shown;
  } cases[] = {
      {proj, "exec python3 bots/bot.py --fast", {proj}},
      {proj + "/", "./kelvanor", {proj}},
      {proj, "NAME=x exec " + folder + "/elsewhere/bot 1986", {proj, folder + "/elsewhere"}},
      {proj, "python3 -u '" + folder + "/elsewhere/bot'", {proj, folder + "/elsewhere"}},
      // A home or / is never shown whole: the script alone.
      {folder + "/home", "python3 mine.py", {folder + "/home/mine.py"}},
      {"/", "exec " + proj + "/kelvanor", {proj}},
      {"/tmp", "true", {}},
      // The system's own is there anyway; a hidden folder's is not shown.
      {"/", "/usr/bin/python3 -c 1", {}},
      {"/", "'/usr/bin/python3' '" + proj + "/bots/bot.py'", {proj + "/bots"}},
      // A command that enters a folder first runs from there.
      {"/", "cd " + proj + " && exec python3 bots/bot.py", {proj}},
      {folder + "/home", "cd ../elsewhere; ./bot", {folder + "/elsewhere"}},
      {"/", "(yes flood >&2 &); exec " + proj + "/kelvanor", {proj}},
      // A path it names as a word of its own is its to read; one in a
      // setting of the shell's is not.
      {"/", "DATA=" + folder + "/elsewhere/bot exec " + proj + "/kelvanor " + folder +
                "/home/mine.py",
       {proj, folder + "/home/mine.py"}},
      {"/", folder + "/out/x/bot", {}},
      {"/", "cat /proc/1/environ /sys/kernel/notes /run", {}},
      // A program found on the PATH outside the system's folders.
      {"/", "kelvanor-path-test-bot --fast", {folder + "/bin"}},
      // A link to a program, and what it links to.
      {"/", folder + "/links/bot", {folder + "/links", folder + "/elsewhere"}},
      {folder + "/out/x", "./bot", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.working + " $ " + c.command);
    EXPECT_EQ(BotSandbox::readable(c.working, c.command, {folder + "/out"}), c.shown);
  }
  // For a bot of a user of its own, a folder others may not enter is not
  // shown whole: what the command names in it is, on its own, its way
  // made open in the view.
  std::filesystem::create_directories(folder + "/closed/build");
  std::ofstream(folder + "/closed/build/bot") << "x";
  std::filesystem::permissions(folder + "/closed", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  const struct {
    std::string working;
    std::string command;
    std::vector<std::string> shown;
  } closed[] = {
      {folder + "/closed", "exec build/bot", {folder + "/closed/build"}},
      {folder, "exec closed/build/bot", {folder + "/closed/build"}},
      {folder + "/closed/build", "./bot", {folder + "/closed/build"}},
  };
  for (const auto& c : closed) {
    SCOPED_TRACE(c.working + " $ " + c.command);
    EXPECT_EQ(BotSandbox::readable(c.working, c.command, {}, true), c.shown);
  }
  // The arena's own user enters it as before.
  EXPECT_EQ(BotSandbox::readable(folder + "/closed", "exec build/bot", {}),
            std::vector<std::string>{folder + "/closed"});
}

// The sandbox's words: the hidden folders that the view shows are covered,
// in order (one inside another with it), before the bot's own folder is
// bound; the shell comes after them. Run as root, a bot is given a user of
// its own.
TEST(BotConfinementTest, TheSandboxHidesTheFoldersItShowsAndBindsTheBotsOwn) {
  const std::string folder = freshFolder("words");
  std::filesystem::create_directories(folder + "/runs/seed-1/player-2");
  const BotSandbox sandbox("/usr/bin/bwrap", "/opt/kelvanor/kelvanor-sandbox", kBotUser);
  const std::vector<std::string> words = sandbox.wrapper(
      folder + "/runs/seed-1/player-2", folder,
      {folder + "/runs", folder + "/missing", folder + "/runs/seed-1"});
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.front(), "/usr/bin/bwrap");
  EXPECT_EQ(words.back(), "--");
  const auto at = [&](const std::string& word) {
    return std::find(words.begin(), words.end(), word) - words.begin();
  };
  for (const char* word : {"--unshare-pid", "--die-with-parent", "--new-session", "--in-place"}) {
    EXPECT_LT(at(word), static_cast<long>(words.size())) << word;
  }
  EXPECT_EQ(words[at("--user") + 1], std::to_string(kBotUser) + ":" + std::to_string(kBotUser));
  EXPECT_GT(at("--user"), at("--in-place"));
  const auto covers = [](const std::vector<std::string>& all, const std::string& path) {
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
      if (all[i] == "--tmpfs" && all[i + 1] == path) return true;
    }
    return false;
  };
  EXPECT_FALSE(covers(words, folder + "/runs/seed-1")) << "hidden with the folder it lies in";
  EXPECT_EQ(at(folder + "/missing"), static_cast<long>(words.size()));
  EXPECT_EQ(words[at(folder + "/runs") - 1], "--tmpfs");
  const long bound = at("--bind");
  ASSERT_LT(bound + 2, static_cast<long>(words.size()));
  EXPECT_GT(bound, at(folder + "/runs"));
  EXPECT_EQ(words[bound + 1], folder + "/runs/seed-1/player-2");
  EXPECT_EQ(words[at("--chdir") + 1], folder);
  EXPECT_TRUE(BotSandbox().wrapper(folder, folder, {}).empty());
  // A folder that holds the working directory is hidden all the same (an
  // arena run from inside its --out): the bot sees no earlier game there.
  for (const std::string& working : {folder + "/runs", folder + "/runs/", folder + "/runs/."}) {
    SCOPED_TRACE(working);
    const std::vector<std::string> from_out = sandbox.wrapper(
        folder + "/runs/seed-1/player-2", working, {folder + "/runs/", folder + "/runs/seed-1"});
    for (std::size_t i = 0; i + 1 < from_out.size(); ++i) {
      if (from_out[i] != "--ro-bind" && from_out[i] != "--tmpfs") continue;
      EXPECT_NE(from_out[i + 1].rfind(folder + "/runs", 0), 0u)
          << from_out[i] << " " << from_out[i + 1] << ": nothing of the hidden folder is shown";
    }
  }
  // Named through a link, the hidden folder is covered where the view
  // shows it.
  std::filesystem::remove(folder + "-link");
  std::filesystem::create_directory_symlink(folder, folder + "-link");
  const std::vector<std::string> linked = sandbox.wrapper(
      folder + "/runs/seed-1/player-2", folder, {folder + "-link/runs"});
  EXPECT_TRUE(covers(linked, folder + "/runs"));
  const std::vector<std::string> linked_working = sandbox.wrapper(
      folder + "/runs/seed-1/player-2", folder + "-link", {folder + "/runs"});
  EXPECT_TRUE(covers(linked_working, folder + "-link/runs"));
  std::filesystem::remove(folder + "-link");
  // The order of the list does not matter.
  const std::vector<std::string> inner_first = sandbox.wrapper(
      folder + "/runs/seed-1/player-2", folder, {folder + "/runs/seed-1", folder + "/runs"});
  EXPECT_TRUE(covers(inner_first, folder + "/runs"));
  EXPECT_FALSE(covers(inner_first, folder + "/runs/seed-1"));
  // The arena's own sandbox is given the same in its own words.
  const BotSandbox own("/opt/kelvanor/kelvanor-sandbox", "/opt/kelvanor/kelvanor-sandbox",
                       kBotUser);
  EXPECT_TRUE(own.own());
  EXPECT_FALSE(sandbox.own());
  EXPECT_EQ(own.wrapper(folder + "/runs/seed-1/player-2", folder,
                        {folder + "/runs", folder + "/missing", folder + "/runs/seed-1"}),
            (std::vector<std::string>{"/opt/kelvanor/kelvanor-sandbox", "--folder",
                                      folder + "/runs/seed-1/player-2", "--chdir", folder,
                                      "--see", folder, "--hide", folder + "/runs", "--user",
                                      std::to_string(kBotUser) + ":" + std::to_string(kBotUser),
                                      "--argv0", "sh", "--"}));
  // An arena of another user's keeps its user.
  const BotSandbox users("/opt/kelvanor/kelvanor-sandbox", "/opt/kelvanor/kelvanor-sandbox", -1);
  const std::vector<std::string> kept = users.wrapper(folder + "/runs/seed-1/player-2", folder, {});
  EXPECT_EQ(std::find(kept.begin(), kept.end(), "--user"), kept.end());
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
      // Under root the bot's user's, the one place on disk it may write.
      EXPECT_EQ(static_cast<long>(info.st_uid), ::geteuid() == 0 ? kBotUser : ::geteuid());
      ASSERT_EQ(::stat(folder.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0700u) << "the game's folder is the arena's user's alone";
    }
  }
}

// After the game nothing the bot left in its folder lets another user
// write there or run a program as its owner, and it is all the arena's
// user's again; a link is neither followed nor changed through.
TEST(BotConfinementTest, ABotsFolderIsClosedAfterItsGame) {
  const std::string folder = freshFolder("close");
  const std::string own = folder + "/player-1";
  const std::string outside = folder + "/outside";
  std::filesystem::create_directories(own + "/deep");
  std::ofstream(outside) << "x";
  ASSERT_EQ(::chmod(outside.c_str(), 04777), 0);
  const struct {
    const char* path;
    mode_t mode;
    mode_t closed;
  } entries[] = {
      {"", 0777, 0755},
      {"/deep", 02770, 0750},
      {"/deep/shell", 04755, 0755},
      {"/group", 06775, 0755},
      {"/shut", 0000, 0700},  // a folder, opened to its owner to be walked
      {"/plain", 0600, 0600},
  };
  for (const auto& e : entries) {
    const std::string path = own + e.path;
    if (std::string(e.path) == "/shut") std::filesystem::create_directories(path);
    if (std::string(e.path).find("shell") != std::string::npos ||
        std::string(e.path) == "/group" || std::string(e.path) == "/plain") {
      std::ofstream(path) << "x";
    }
  }
  std::filesystem::create_symlink(outside, own + "/link");
  const bool root = ::geteuid() == 0;
  // Reverse order: a folder's own bits last, so that it can be filled.
  for (auto e = std::rbegin(entries); e != std::rend(entries); ++e) {
    const std::string path = own + e->path;
    ASSERT_EQ(::chmod(path.c_str(), e->mode), 0) << path;
    if (root) {
      ASSERT_EQ(::lchown(path.c_str(), kBotUser, kBotUser), 0);
    }
  }
  const BotSandbox sandbox("/opt/kelvanor/kelvanor-sandbox", "", root ? kBotUser : -1);
  EXPECT_TRUE(sandbox.closeFolder(own));
  for (const auto& e : entries) {
    SCOPED_TRACE(e.path);
    struct stat info {};
    ASSERT_EQ(::lstat((own + e.path).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, e.closed);
    EXPECT_EQ(info.st_uid, ::getuid());
  }
  struct stat info {};
  ASSERT_EQ(::stat(outside.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 04777u) << "the link was followed";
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
      // Other tests make and remove cgroups of their own meanwhile: a
      // folder gone while it is walked is passed over.
      std::vector<std::filesystem::path> folders = {"/sys/fs/cgroup"};
      while (!folders.empty()) {
        const std::filesystem::path at = folders.back();
        folders.pop_back();
        std::error_code walk;
        for (std::filesystem::directory_iterator entry(at, walk), end; !walk && entry != end;
             entry.increment(walk)) {
          std::error_code kind;
          if (!entry->is_directory(kind) || entry->is_symlink(kind)) continue;
          folders.push_back(entry->path());
          if (entry->path().filename() == "bot-0" &&
              entry->path().string().find(arena) != std::string::npos) {
            cgroups.push_back(entry->path().string());
          }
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
