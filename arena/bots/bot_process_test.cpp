#include "arena/bots/bot_process.h"
#include "arena/platform/system.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace arena {
namespace {

// The process group at the other end of a connection, as peerLineage tells
// it on POSIX (the process, then its group); -1 when none is found.
int groupOfPeer(int socket) {
  const std::vector<int> lineage = peerLineage(socket);
  return lineage.size() >= 2 ? lineage[1] : -1;
}

std::string tempPath(const std::string& name) {
  const std::string path = ::testing::TempDir() + "bot-process-" + name;
  std::remove(path.c_str());
  return path;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Polls `condition` for up to five seconds.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool hasCloseOnExec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// True once no process of `group` is left. Members orphaned by their shell
// come to this process (a subreaper in these tests) and are reaped here, since
// a zombie still counts as a member.
bool groupEnds(int group) {
  return eventually([group] {
    while (::waitpid(-group, nullptr, WNOHANG) > 0) {
    }
    return ::kill(-group, 0) == -1 && errno == ESRCH;
  });
}

// A TCP socket listening on `address` (IPv4 or IPv6 text) at a free port;
// -1 if the machine lacks that address.
int listenOn(const std::string& address, unsigned* port) {
  sockaddr_storage storage{};
  socklen_t size = 0;
  auto* ipv4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (::inet_pton(AF_INET, address.c_str(), &ipv4->sin_addr) == 1) {
    ipv4->sin_family = AF_INET;
    size = sizeof *ipv4;
  } else if (::inet_pton(AF_INET6, address.c_str(), &ipv6->sin6_addr) == 1) {
    ipv6->sin6_family = AF_INET6;
    size = sizeof *ipv6;
  } else {
    return -1;
  }
  const int fd = ::socket(storage.ss_family, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (storage.ss_family == AF_INET6) {
    const int dual_stack = address == "::" ? 0 : 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &dual_stack, sizeof dual_stack);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(storage.ss_family == AF_INET ? ipv4->sin_port : ipv6->sin6_port);
  return fd;
}

int connectTo(const std::string& address, unsigned port) {
  sockaddr_storage storage{};
  socklen_t size = 0;
  auto* ipv4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (::inet_pton(AF_INET, address.c_str(), &ipv4->sin_addr) == 1) {
    ipv4->sin_family = AF_INET;
    ipv4->sin_port = htons(static_cast<uint16_t>(port));
    size = sizeof *ipv4;
  } else if (::inet_pton(AF_INET6, address.c_str(), &ipv6->sin6_addr) == 1) {
    ipv6->sin6_family = AF_INET6;
    ipv6->sin6_port = htons(static_cast<uint16_t>(port));
    size = sizeof *ipv6;
  } else {
    return -1;
  }
  const int fd = ::socket(storage.ss_family, SOCK_STREAM, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Accepts one connection, waiting up to five seconds for it; -1 if none came.
int acceptOne(int listener) {
  pollfd ready{listener, POLLIN, 0};
  if (::poll(&ready, 1, 5000) != 1) return -1;
  return ::accept(listener, nullptr, nullptr);
}

// Players' leftovers are reparented to the test process, so that it can see
// them end and reap them whatever the system's first process does.
class BotProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::prctl(PR_GET_CHILD_SUBREAPER, &was_subreaper_);
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }
  void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, was_subreaper_); }

 private:
  int was_subreaper_ = 0;
};

TEST_F(BotProcessTest, StartsWithOnlyItsThreeStreams) {
  const std::string stray_path = tempPath("stray");
  const int stray = ::open(stray_path.c_str(), O_RDWR | O_CREAT, 0644);
  unsigned port = 0;
  const int listener = listenOn("127.0.0.1", &port);
  ASSERT_GE(stray, 0);
  ASSERT_GE(listener, 0);
  // Without the flag, only the start itself can keep them from the player.
  ASSERT_FALSE(hasCloseOnExec(stray));
  ASSERT_FALSE(hasCloseOnExec(listener));

  // The arena's own standard input holds a line the player must not see.
  int arena_input[2];
  ASSERT_EQ(::pipe(arena_input), 0);
  ASSERT_EQ(::write(arena_input[1], "secret\n", 7), 7);
  ::close(arena_input[1]);
  const int saved_input = ::dup(STDIN_FILENO);
  ASSERT_GE(saved_input, 0);
  ASSERT_EQ(::dup2(arena_input[0], STDIN_FILENO), STDIN_FILENO);
  ::close(arena_input[0]);

  const std::string log = tempPath("streams.log");
  writeFile(log, "earlier\n");
  {
    // The listing goes to standard output: dash opens a redirection in the
    // shell itself, which would list it.
    BotProcess bot("echo out; echo err >&2; ls /proc/$$/fd; read line; echo \"read $? [$line]\"",
                   log);
    EXPECT_TRUE(bot.started());
    EXPECT_TRUE(eventually([&] { return bot.poll(); }));
    EXPECT_EQ(bot.outcome(), "exit 0");
  }
  ::dup2(saved_input, STDIN_FILENO);
  ::close(saved_input);
  // Appended after what was there; `read` met the end of /dev/null at once.
  EXPECT_EQ(readFile(log), "earlier\nout\nerr\n0\n1\n2\nread 1 []\n");
  ::close(stray);
  ::close(listener);
}

TEST_F(BotProcessTest, StartsWithNoSignalBlockedOrIgnored) {
  sigset_t arena_blocks, before;
  sigemptyset(&arena_blocks);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&arena_blocks, sig);
  ASSERT_EQ(::sigprocmask(SIG_BLOCK, &arena_blocks, &before), 0);
  const auto old_pipe = ::signal(SIGPIPE, SIG_IGN);
  const auto old_usr1 = ::signal(SIGUSR1, SIG_IGN);

  const std::string log = tempPath("signals.log");
  {
    // What the program the shell becomes starts with; the shell itself blocks
    // signals of its own while it waits for a child.
    BotProcess bot("exec grep -E '^Sig(Blk|Ign)' /proc/self/status", log);
    ASSERT_TRUE(bot.started());
    EXPECT_TRUE(eventually([&] { return bot.poll(); }));
  }
  ::signal(SIGUSR1, old_usr1);
  ::signal(SIGPIPE, old_pipe);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  EXPECT_EQ(readFile(log), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST_F(BotProcessTest, EndKillsWhatTheShellLeftInItsGroup) {
  const std::string pid_file = tempPath("leftover.pid");
  BotProcess bot("sleep 60 & echo $! > " + pid_file, tempPath("leftover.log"));
  ASSERT_TRUE(bot.started());
  ASSERT_TRUE(eventually([&] { return bot.poll(); }));
  EXPECT_EQ(bot.outcome(), "exit 0");
  const pid_t sleeper = std::stoi(readFile(pid_file));
  ASSERT_EQ(::getpgid(sleeper), bot.pid());  // still running, in the bot's group

  bot.end();
  int status = 0;
  ASSERT_TRUE(eventually([&] { return ::waitpid(sleeper, &status, WNOHANG) == sleeper; }));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(groupEnds(bot.pid()));
  EXPECT_EQ(bot.outcome(), "exit 0");  // the shell's own end, from before
}

TEST_F(BotProcessTest, EndKillsABotThatIgnoresTerm) {
  const std::string log = tempPath("stubborn.log");
  BotProcess bot("trap '' TERM; echo ready; sleep 60; echo survived", log);
  ASSERT_TRUE(bot.started());
  ASSERT_TRUE(eventually([&] { return readFile(log) == "ready\n"; }));
  bot.end();
  EXPECT_EQ(bot.outcome(), "signal 9");
  EXPECT_TRUE(groupEnds(bot.pid()));
  bot.end();  // nothing left to do
  EXPECT_EQ(readFile(log), "ready\n");
}

// Ending many bots costs one grace, not one each: every group is asked
// before any is waited for.
TEST_F(BotProcessTest, AskToEndSignalsTheGroupWithoutWaiting) {
  const std::string logs[] = {tempPath("asked-1.log"), tempPath("asked-2.log")};
  std::unique_ptr<BotProcess> bots[2];
  for (int i = 0; i < 2; ++i) {
    bots[i] = std::make_unique<BotProcess>(
        "trap 'echo term' TERM; echo ready; while :; do sleep 0.05; done 2>/dev/null",
        logs[i]);
    ASSERT_TRUE(bots[i]->started());
  }
  for (const std::string& log : logs) {
    ASSERT_TRUE(eventually([&] { return readFile(log) == "ready\n"; }));
  }
  for (auto& bot : bots) bot->askToEnd();
  for (auto& bot : bots) bot->askToEnd();  // asked once: one "term" each
  for (const std::string& log : logs) {
    SCOPED_TRACE(log);
    EXPECT_TRUE(eventually([&] { return readFile(log) == "ready\nterm\n"; }));
  }
  for (auto& bot : bots) {
    EXPECT_FALSE(bot->poll());  // still running: it took SIGTERM and went on
    bot->end();
    EXPECT_EQ(bot->outcome(), "signal 9");
    EXPECT_TRUE(groupEnds(bot->pid()));
  }
  for (const std::string& log : logs) EXPECT_EQ(readFile(log), "ready\nterm\n");
}

TEST_F(BotProcessTest, EndAsksARunningBotToStopFirst) {
  BotProcess bot("sleep 60; sleep 60", tempPath("running.log"));
  ASSERT_TRUE(bot.started());
  EXPECT_FALSE(bot.poll());
  EXPECT_EQ(bot.outcome(), "running");
  bot.end();
  EXPECT_EQ(bot.outcome(), "signal 15");
  EXPECT_TRUE(groupEnds(bot.pid()));
}

TEST_F(BotProcessTest, OutcomeTellsHowTheShellEnded) {
  const struct {
    const char* command;
    const char* outcome;
  } cases[] = {
      {"true", "exit 0"},
      {"exit 3", "exit 3"},
      {"no-such-command-anywhere", "exit 127"},
      {"kill -9 $$", "signal 9"},
      {"kill -TERM $$", "signal 15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    BotProcess bot(c.command, tempPath("outcome.log"));
    ASSERT_TRUE(bot.started());
    ASSERT_TRUE(eventually([&] { return bot.poll(); }));
    EXPECT_EQ(bot.outcome(), c.outcome);
    bot.end();
    EXPECT_EQ(bot.outcome(), c.outcome);  // ending an ended bot keeps its outcome
  }
}

// A bot's entries reach its program, in place of the arena's own of the
// same name, through a wrapper too (the sandbox runs the shell so); the rest
// of the arena's environment is inherited.
TEST_F(BotProcessTest, StartsWithTheEnvironmentItIsGiven) {
  ASSERT_EQ(::setenv("KELVANOR_CLOCK", "realtime", 1), 0);
  ASSERT_EQ(::setenv("BOT_PROCESS_TEST_KEPT", "kept", 1), 0);
  const struct {
    std::vector<std::string> environment;
    std::vector<std::string> wrapper;
    const char* output;
  } cases[] = {
      {{"KELVANOR_CLOCK=lockstep"}, {}, "lockstep kept\n"},
      {{"KELVANOR_CLOCK=lockstep"}, {"/usr/bin/env"}, "lockstep kept\n"},
      {{}, {}, "realtime kept\n"},
      {{"KELVANOR_CLOCK="}, {}, " kept\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::PrintToString(row.environment) + testing::PrintToString(row.wrapper));
    const std::string log = tempPath("environment.log");
    writeFile(log, "");
    BotProcess::Start start;
    start.command = "echo \"$KELVANOR_CLOCK $BOT_PROCESS_TEST_KEPT\"";
    start.log_path = log;
    start.environment = row.environment;
    start.wrapper = row.wrapper;
    BotProcess bot(start);
    ASSERT_TRUE(bot.started());
    ASSERT_TRUE(eventually([&] { return bot.poll(); }));
    EXPECT_EQ(bot.outcome(), "exit 0");
    bot.end();
    EXPECT_EQ(readFile(log), row.output);
  }
  ::unsetenv("KELVANOR_CLOCK");
  ::unsetenv("BOT_PROCESS_TEST_KEPT");
}

TEST(ShellLineTest, RunsWithExecOnlyAProgramNamedByItsPathWithPlainWords) {
  const struct {
    const char* command;
    const char* line;
  } cases[] = {
      {"/usr/bin/kelvanor", "exec /usr/bin/kelvanor"},
      {"build/native/kelvanor --seed 3 name=a", "exec build/native/kelvanor --seed 3 name=a"},
      {"./bot.py", "exec ./bot.py"},
      {"python3 bot.py", "python3 bot.py"},          // a name: could be a builtin
      {"exit 3", "exit 3"},                          // is one
      {"A=/bin/x ./bot", "A=/bin/x ./bot"},          // an assignment first
      {"./bot; ./other", "./bot; ./other"},          // a list
      {"./bot > out", "./bot > out"},                // a redirection
      {"./bot \"a b\"", "./bot \"a b\""},            // quoting
      {"./bot $HOME", "./bot $HOME"},                // an expansion
      {"./bot &", "./bot &"},                        // in the background
      {"exec ./bot", "exec ./bot"},                  // already so
      {"", ""},
      {"   ", "   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(shellLine(c.command), c.line);
  }
}

// The shell gives its place to a program named by its path: the group's
// process is the program, and its end by a signal is its own.
TEST_F(BotProcessTest, ABotNamedByItsPathIsItsProgramNotAShell) {
  BotProcess bot("/bin/sleep 60", tempPath("direct.log"));
  ASSERT_TRUE(bot.started());
  EXPECT_TRUE(eventually([&] { return readFile("/proc/" + std::to_string(bot.pid()) + "/comm") == "sleep\n"; }));
  ::kill(bot.pid(), SIGSEGV);
  ASSERT_TRUE(eventually([&] { return bot.poll(); }));
  EXPECT_EQ(bot.outcome(), "signal 11");
}

TEST_F(BotProcessTest, DoesNotStartWithoutItsLog) {
  BotProcess bot("echo never", ::testing::TempDir() + "no-such-dir/bot.log");
  EXPECT_FALSE(bot.started());
  EXPECT_EQ(bot.pid(), -1);
  EXPECT_TRUE(bot.poll());
  bot.end();
  EXPECT_EQ(bot.outcome(), "not started");
}

TEST_F(BotProcessTest, APipedBotHandsItsOutputOverAndWritesNoLog) {
  const std::string log = tempPath("piped.log");
  BotProcess bot("echo out; echo err >&2", log, BotProcess::Output::PIPE);
  ASSERT_TRUE(bot.started());
  const int output = bot.takeOutput();
  ASSERT_GE(output, 0);
  EXPECT_EQ(bot.takeOutput(), -1);  // handed over once
  EXPECT_TRUE(hasCloseOnExec(output));
  EXPECT_NE(::fcntl(output, F_GETFL) & O_NONBLOCK, 0);
  std::string text;
  ASSERT_TRUE(eventually([&] {
    char buffer[64];
    const ssize_t size = ::read(output, buffer, sizeof buffer);
    if (size > 0) text.append(buffer, static_cast<std::size_t>(size));
    return size == 0;  // every writer has closed its end
  }));
  ::close(output);
  EXPECT_EQ(text, "out\nerr\n");
  EXPECT_FALSE(std::ifstream(log).good());
  BotProcess logged("true", log);
  EXPECT_EQ(logged.takeOutput(), -1);
}

TEST_F(BotProcessTest, FindsTheGroupAtTheOtherEndOfATcpConnection) {
  const struct {
    const char* listen;
    const char* connect;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"::1", "::1"},
      {"::", "127.0.0.1"},  // dual stack: the arena sees ::ffff:127.0.0.1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.listen) + " <- " + c.connect);
    unsigned port = 0;
    const int listener = listenOn(c.listen, &port);
    ASSERT_GE(listener, 0);
    const std::string target = std::string("/dev/tcp/") + c.connect + "/" + std::to_string(port);
    BotProcess bot("exec bash -c 'exec 3<>" + target + "; sleep 30'", tempPath("peer.log"));
    ASSERT_TRUE(bot.started());
    const int from_bot = acceptOne(listener);
    ASSERT_GE(from_bot, 0) << readFile(tempPath("peer.log"));
    EXPECT_EQ(groupOfPeer(from_bot), bot.pid());

    const int own = connectTo(c.connect, port);
    ASSERT_GE(own, 0);
    const int from_self = acceptOne(listener);
    ASSERT_GE(from_self, 0);
    EXPECT_EQ(groupOfPeer(from_self), ::getpgrp());
    EXPECT_EQ(groupOfPeer(own), ::getpgrp());
    for (int fd : {from_bot, own, from_self, listener}) ::close(fd);
    bot.end();
    EXPECT_TRUE(groupEnds(bot.pid()));
  }
}

TEST_F(BotProcessTest, FindsTheGroupAtTheOtherEndOfAUnixSocket) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_EQ(groupOfPeer(pair[0]), ::getpgrp());
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST_F(BotProcessTest, FindsNoPeerWhereThereIsNone) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const int unconnected = ::socket(AF_INET, SOCK_STREAM, 0);
  unsigned port = 0;
  const int listener = listenOn("127.0.0.1", &port);
  // Closed at the far end and gone: its peer socket no longer exists.
  const int client = connectTo("127.0.0.1", port);
  const int orphaned = acceptOne(listener);
  ASSERT_GE(orphaned, 0);
  ::close(client);

  const struct {
    const char* what;
    int fd;
  } cases[] = {
      {"pipe", pipe_ends[0]},         {"unconnected socket", unconnected},
      {"listening socket", listener}, {"peer closed", orphaned},
      {"no descriptor", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(groupOfPeer(c.fd), -1);
  }
  for (int fd : {pipe_ends[0], pipe_ends[1], unconnected, listener, orphaned}) ::close(fd);
}

TEST(KeepFromChildrenTest, MarksTheDescriptorCloseOnExec) {
  const int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_FALSE(hasCloseOnExec(fd));
  keepFromChildren(fd);
  EXPECT_TRUE(hasCloseOnExec(fd));
  keepFromChildren(fd);  // already marked
  EXPECT_TRUE(hasCloseOnExec(fd));
  ::close(fd);
}

TEST(ArenaCpuTimesTest, GrowWithTheArenasOwnWork) {
  const CpuTimes before = arenaCpuTimes();
  EXPECT_GE(before.user_ms, 0);
  EXPECT_GE(before.system_ms, 0);
  volatile unsigned long spin = 0;
  EXPECT_TRUE(eventually([&] {
    for (int i = 0; i < 1000000; ++i) spin = spin + 1;
    return arenaCpuTimes().user_ms > before.user_ms;
  }));
  const int null_fd = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(null_fd, 0);
  char block[4096] = {};
  EXPECT_TRUE(eventually([&] {
    for (int i = 0; i < 1000; ++i) {
      if (::write(null_fd, block, sizeof block) < 0) return false;
    }
    return arenaCpuTimes().system_ms > before.system_ms;
  }));
  ::close(null_fd);
}

}  // namespace
}  // namespace arena
