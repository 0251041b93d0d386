#include "arena/bots/sandbox_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace arena {
namespace {

std::string freshFolder(const std::string& name) {
  const std::string folder = ::testing::TempDir() + "sandbox-" + name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

std::string sandboxProgram() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kelvanor-sandbox")
      .string();
}

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The sandbox program run with `words` (after its name), its standard
// output and error in `log` (or, where `output` is not -1, that
// descriptor), under `prefix` (a program and its words that run it, such
// as another user's setpriv) when not empty.
class SandboxRun {
 public:
  SandboxRun(const std::vector<std::string>& words, const std::string& log,
             const std::vector<std::string>& prefix = {},
             const std::string& program = sandboxProgram(), int output = -1) {
    std::vector<std::string> all = prefix;
    all.push_back(program);
    all.insert(all.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : all) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output >= 0) {
      posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    }
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~SandboxRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  SandboxRun(const SandboxRun&) = delete;
  SandboxRun& operator=(const SandboxRun&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status it ended with; -1 if it was not started or ended by a
  // signal itself.
  int wait() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

// The words that run `script` with sh in a sandbox whose folder is
// `folder`, working there, with `hidden` hidden.
// Run as root, the program becomes the user 61986, as the arena asks,
// unless `own_user` says it keeps the caller's.
std::vector<std::string> shell(const std::string& folder, const std::string& script,
                               const std::vector<std::string>& hidden = {},
                               bool own_user = false) {
  std::vector<std::string> words = {"--folder", folder, "--chdir", folder};
  for (const std::string& path : hidden) words.insert(words.end(), {"--hide", path});
  if (::geteuid() == 0 && !own_user) {
    EXPECT_EQ(::chown(folder.c_str(), 61986, 61986), 0);
    words.insert(words.end(), {"--user", "61986:61986"});
  }
  words.insert(words.end(), {"--argv0", "sh", "--", "/bin/sh", "-c", script});
  return words;
}

TEST(SandboxWordsTest, ReadsAPlanAndRefusesWordsThatMakeNone) {
  SandboxPlan plan;
  std::string error;
  ASSERT_TRUE(parseSandboxWords({"--folder", "/f", "--chdir", "/w", "--hide", "/a", "--hide",
                                 "/b", "--argv0", "sh", "--", "/bin/sh", "-c", "--hide x"},
                                &plan, &error))
      << error;
  EXPECT_EQ(plan.folder, "/f");
  EXPECT_EQ(plan.working, "/w");
  EXPECT_EQ(plan.hidden, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(plan.argv0, "sh");
  EXPECT_EQ(plan.command, (std::vector<std::string>{"/bin/sh", "-c", "--hide x"}));
  const struct {
    std::vector<std::string> words;
    const char* said;
  } refused[] = {
      {{"--folder", "/f", "--chdir", "/w", "--"}, "no program after --"},
      {{"--folder", "/f", "--chdir", "/w", "/bin/true"}, "needs a value"},
      {{"--chdir", "/w", "--", "/bin/true"}, "--folder and --chdir are needed"},
      {{"--folder", "f", "--chdir", "/w", "--", "/bin/true"}, "--folder needs an absolute path"},
      {{"--folder", "/f", "--chdir", "/w", "--hide", "", "--", "/bin/true"}, "absolute"},
      {{"--folder", "/f", "--chdir", "/w", "--bind", "/x", "--", "/bin/true"}, "unknown flag"},
      {{"--folder", "/f", "--chdir", "/w", "--hide"}, "--hide needs a value"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.said);
    EXPECT_FALSE(parseSandboxWords(c.words, &plan, &error));
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
  }
}

// What a program in the sandbox may see, write and do, each line of the
// script a check that prints its name and the answer.
TEST(SandboxTest, TheSystemIsReadOnlyAndTheBotWritesItsFolderAndATmpOfItsOwn) {
  const std::string root = freshFolder("view");
  const std::string folder = root + "/bots/1";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(root + "/other");
  std::ofstream(root + "/other/secret") << "x";
  std::ofstream(root + "/beside") << "x";
  const std::string tmp_name = "/tmp/kelvanor-sandbox-test-" + std::to_string(::getpid());
  std::filesystem::remove(tmp_name);
  // A device of the system's, outside the few the sandbox gives: only the
  // user root can make one.
  const std::string device = root + "/device";
  const bool made_device = ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  // Folders of the system's that the view leaves out, but those on the
  // way to the test's own folder.
  std::string others = "false";
  for (const char* path : {"/root", "/home", "/var", "/srv", "/mnt"}) {
    if (root.rfind(std::string(path) + "/", 0) != 0) others += std::string(" || test -e ") + path;
  }
  const std::string user = std::to_string(::geteuid() == 0 ? 61986u : ::geteuid());
  const std::string script =
      "t() { if eval \"$2\" 2>/dev/null; then echo \"$1 yes\"; else echo \"$1 no\"; fi; }\n"
      "t folder 'echo x > written'\n"
      "t beside 'echo x > " + root + "/beside'\n"
      "t system 'touch /etc/kelvanor-sandbox-test'\n"
      "t hidden 'test -z \"$(ls -A " + root + "/other)\"'\n"
      "t tmp 'echo x > " + tmp_name + "'\n"
      "t null 'echo x > /dev/null'\n"
      "t stdout 'echo x >> /dev/stdout'\n"
      "t device 'echo x > " + device + "'\n"
      "t sysctl 'echo 1 > /proc/sys/vm/drop_caches'\n"
      "t first 'test $$ = 2'\n"
      "t powers 'grep -q \"^CapEff:.0*$\" /proc/self/status'\n"
      "t home 'test \"$HOME\" = \"$PWD\"'\n"
      "t user 'test \"$(id -u)\" = " + user + "'\n"
      "t bounding 'grep -q \"^CapBnd:.0*$\" /proc/self/status'\n"
      "t filter 'grep -q \"^Seccomp:.2$\" /proc/self/status'\n"
      "t nested 'unshare -U true'\n"
      "t shadow 'cat /etc/shadow'\n"
      "t others '" + others + "'\n"
      // The glob in the shell itself, which starts no process for it.
      "echo /proc/[0-9]* > processes\n";
  const std::string log = root + "/log";
  // The bot's own to write, by name too (/dev/stdout), as its pipe to the
  // arena is.
  std::ofstream(log).close();
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(log.c_str(), 61986, 61986), 0);
  }
  // The test's folder shown, read-only, with one folder in it hidden.
  std::vector<std::string> words = shell(folder, script, {root + "/other"});
  words.insert(words.begin(), {"--see", root});
  SandboxRun run(words, log);
  ASSERT_EQ(run.wait(), 0) << readAll(log);
  const std::string said = readAll(log);
  const struct {
    const char* check;
    bool yes;
  } answers[] = {
      {"folder", true}, {"system", false}, {"hidden", true},  {"tmp", true},
      {"null", true},   {"stdout", true},  {"device", false}, {"sysctl", false},
      {"first", true},  {"powers", true},  {"home", true},   {"user", true},
      {"bounding", true}, {"filter", true}, {"nested", false}, {"shadow", false},
      {"others", false},
  };
  for (const auto& a : answers) {
    SCOPED_TRACE(a.check);
    if (std::string(a.check) == "device" && !made_device) continue;
    EXPECT_NE(said.find(std::string(a.check) + (a.yes ? " yes\n" : " no\n")), std::string::npos)
        << said;
  }
  EXPECT_EQ(readAll(folder + "/written"), "x\n");
  // Beside it, the system's files are read-only, or in /tmp written in
  // the bot's own memory.
  EXPECT_EQ(readAll(root + "/beside"), "x");
  EXPECT_EQ(readAll(folder + "/processes"), "/proc/1 /proc/2\n");
  EXPECT_FALSE(std::filesystem::exists(tmp_name));
  EXPECT_TRUE(std::filesystem::exists(root + "/other/secret"));
}

// The exit status tells the program's, and a signal that ended it as
// 128 + N; SIGXFSZ ends it as out of the sandbox (it is not the
// namespace's first process, which would ignore it).
TEST(SandboxTest, TellsHowTheProgramEnded) {
  const std::string folder = freshFolder("ends");
  const struct {
    std::vector<std::string> words;
    int status;
  } cases[] = {
      {shell(folder, "exit 3"), 3},
      {shell(folder, "kill -SEGV $$"), 128 + SIGSEGV},
      {shell(folder, "ulimit -f 0; echo x > big"), 128 + SIGXFSZ},
      {{"--folder", folder, "--chdir", folder, "--", folder + "/missing"}, 127},
      {{"--folder", folder + "/missing", "--chdir", folder, "--", "/bin/true"}, 126},
      // A hidden folder that the view does not show needs no cover.
      {{"--folder", folder, "--chdir", folder, "--hide", folder + "/missing", "--", "/bin/true"},
       0},
      {{"--folder", folder, "--chdir", folder, "--see", folder + "/missing", "--", "/bin/true"},
       126},
      {{"--chdir", folder, "--", "/bin/true"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.back());
    SandboxRun run(c.words, folder + "/log");
    EXPECT_EQ(run.wait(), c.status) << readAll(folder + "/log");
  }
}

// A bot's output goes to the arena through a pipe, which a script may open
// again by name; under root the bot is another user, whose pipe it is.
TEST(SandboxTest, TheProgramWritesItsPipesByName) {
  const std::string folder = freshFolder("pipes");
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  SandboxRun run(shell(folder, "echo x >> /dev/stdout && echo y > /dev/stderr"), "", {},
                 sandboxProgram(), ends[1]);
  ::close(ends[1]);
  std::string said;
  char chunk[256];
  for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;) {
    said.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  EXPECT_EQ(run.wait(), 0) << said;
  EXPECT_EQ(said, "x\ny\n");
}

// SIGTERM to the sandbox reaches the program, which may end as it likes;
// what it started ends with the sandbox.
TEST(SandboxTest, PassesSIGTERMOnAndLeavesNothingRunning) {
  const std::string folder = freshFolder("term");
  const std::string tag = "kelvanor-sandbox-term-" + std::to_string(::getpid());
  const std::string script = "trap 'echo asked; exit 7' TERM\n"
                             "sleep 60 --" + tag + " & echo ready > ready\n"
                             "while :; do sleep 0.05; done\n";
  SandboxRun run(shell(folder, script), folder + "/log");
  for (int i = 0; i < 2000 && !std::filesystem::exists(folder + "/ready"); ++i) ::usleep(10000);
  ASSERT_TRUE(std::filesystem::exists(folder + "/ready")) << readAll(folder + "/log");
  ::kill(run.pid(), SIGTERM);
  EXPECT_EQ(run.wait(), 7) << readAll(folder + "/log");
  EXPECT_NE(readAll(folder + "/log").find("asked"), std::string::npos);
  bool left = true;
  for (int i = 0; i < 1000 && left; ++i) {
    left = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      if (readAll(entry.path().string() + "/cmdline").find(tag) != std::string::npos) left = true;
    }
    if (left) ::usleep(10000);
  }
  EXPECT_FALSE(left);
}

// A user other than root gets a user namespace of its own, and the same
// sandbox in it.
TEST(SandboxTest, AnotherUserGetsTheSameSandbox) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs the user root and setpriv to run as another user";
  }
  // A place of that user's own, with the program in it, reached through
  // /tmp alone: the test's folders and the build may lie where only root
  // may go.
  char made[] = "/tmp/kelvanor-sandbox-user-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const std::string place = made;
  const std::string folder = place + "/bot";
  const std::string program = place + "/kelvanor-sandbox";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(sandboxProgram(), program);
  for (const std::string& path : {place, folder, program}) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path;
  }
  const std::string script =
      "echo x > written && echo x > /tmp/kelvanor-sandbox-user-$$ && "
      "! touch /etc/kelvanor-sandbox-test 2>/dev/null && id -u";
  const std::string log = ::testing::TempDir() + "sandbox-user.log";
  SandboxRun run(shell(folder, script, {}, true), log,
                 {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"},
                 program);
  const int status = run.wait();
  const std::string said = readAll(log);
  const bool written = std::filesystem::exists(folder + "/written");
  std::filesystem::remove_all(place);
  if (status == 126 && said.find("cannot make the namespaces") != std::string::npos) {
    GTEST_SKIP() << "the system gives other users no namespaces: " << said;
  }
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(said, "65534\n");
  EXPECT_TRUE(written);
}

}  // namespace
}  // namespace arena
