// The launcher that gives a test a network of its own: what runs through it
// sees a loopback device that is up and none of the listeners of the network
// it was started from, keeps its user, and ends with the command's status.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

struct ShellRun {
  int status = -1;     // the exit status, or -1 when there was none
  std::string output;  // standard output and error
};

// Runs `command` through /bin/sh and collects what it writes.
ShellRun runShell(const std::string& command) {
  ShellRun run;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  const int raw = ::pclose(pipe);
  if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  return run;
}

std::string launcher(const std::string& mode) {
  return (mode.empty() ? "" : "KELVANOR_OWN_NETWORK=" + mode + " ") + KELVANOR_OWN_NETWORK_PATH;
}

// A listener on 127.0.0.1 of the test's own network, on a port of the system's choosing.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Bash's /dev/tcp: exit status 0 when the connection is made.
std::string dial(int port) {
  return " bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) + "'";
}

bool ownNetworkAvailable() { return runShell(launcher("") + " --check").status == 0; }

TEST(OwnNetworkTest, TheCommandSeesNoListenerOfTheNetworkItCameFrom) {
  if (!ownNetworkAvailable()) GTEST_SKIP() << "no network of its own here";
  Listener listener;
  ASSERT_NE(listener.port(), 0);
  // The same command reaches the listener without the launcher.
  EXPECT_EQ(runShell(dial(listener.port())).status, 0);
  for (const std::string mode : {"", "on"}) {
    SCOPED_TRACE("KELVANOR_OWN_NETWORK=" + mode);
    const ShellRun run = runShell(launcher(mode) + dial(listener.port()));
    EXPECT_NE(run.status, 0);
    // Refused, not unreachable: the loopback device is up, with no one on the port.
    EXPECT_NE(run.output.find("Connection refused"), std::string::npos) << run.output;
  }
}

TEST(OwnNetworkTest, OffRunsTheCommandInTheNetworkItCameFrom) {
  Listener listener;
  ASSERT_NE(listener.port(), 0);
  const ShellRun run = runShell(launcher("off") + dial(listener.port()));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(runShell(launcher("off") + " --check").status, 0);
}

TEST(OwnNetworkTest, TheCommandKeepsItsUserAndItsExitStatus) {
  if (!ownNetworkAvailable()) GTEST_SKIP() << "no network of its own here";
  const ShellRun id = runShell(launcher("on") + " id -u");
  EXPECT_EQ(id.status, 0);
  EXPECT_EQ(id.output, std::to_string(::getuid()) + "\n");
  EXPECT_EQ(runShell(launcher("on") + " sh -c 'exit 7'").status, 7);
}

// In a user namespace of its own where no further namespace may be made and
// the launcher has no privilege: a limit reached, which a run that was told
// to have a network of its own must not take for the system's refusal.
TEST(OwnNetworkTest, AtTheLimitOfNamespacesItFailsRatherThanShareTheNetwork) {
  const std::string limited =
      "unshare --user --map-root-user sh -c 'echo 0 >/proc/sys/user/max_net_namespaces && "
      "echo 0 >/proc/sys/user/max_user_namespaces && exec setpriv --bounding-set=-all "
      "--inh-caps=-all env \"$0\" \"$@\"' ";
  if (runShell(limited + "true").status != 0) GTEST_SKIP() << "no user namespaces to limit here";
  for (const std::string mode : {"", "on"}) {
    SCOPED_TRACE("KELVANOR_OWN_NETWORK=" + mode);
    const ShellRun run = runShell(limited + launcher(mode) + " echo ran");
    EXPECT_EQ(run.status, 125);
    EXPECT_EQ(run.output.find("ran"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("No space left on device"), std::string::npos) << run.output;
  }
  EXPECT_NE(runShell(limited + launcher("") + " --check").status, 0);
  const ShellRun off = runShell(limited + launcher("off") + " echo ran");
  EXPECT_EQ(off.status, 0);
  EXPECT_EQ(off.output, "ran\n");
}

TEST(OwnNetworkTest, WhatItCannotRunEndsWithStatus125) {
  struct Case {
    const char* what;
    std::string command;
    const char* says;
  };
  const Case cases[] = {
      {"no such program", launcher("off") + " ./no-such-program", "cannot run ./no-such-program"},
      {"an unknown mode", launcher("sideways") + " true", "KELVANOR_OWN_NETWORK is \"sideways\""},
      {"an unknown mode, asked to check", launcher("sideways") + " --check",
       "KELVANOR_OWN_NETWORK is \"sideways\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ShellRun run = runShell(c.command);
    EXPECT_EQ(run.status, 125);
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  EXPECT_EQ(runShell(launcher("")).status, 2);
}

}  // namespace
