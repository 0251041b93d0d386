// Finding the sandbox: the arena's own beside the running program, else
// bwrap on the PATH, each tried once with every namespace and mount a bot's
// sandbox uses, as the system may have the program but refuse its
// namespaces (user namespaces turned off, a container, an older kernel).

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "arena/bots/bot_sandbox.h"

extern char** environ;

namespace arena {
namespace {

// The first executable `name` in a folder of PATH; empty if none.
std::string onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t at = 0;
  while (at <= folders.size()) {
    std::size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(at, end - at);
    if (!folder.empty()) {
      const std::string candidate = folder + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    at = end + 1;
  }
  return "";
}

// The arena's own sandbox program in `folder` (the running program's when
// empty), or in the libexec folder of an installed tree beside it; empty
// if none.
std::string ownProgram(const std::string& folder) {
  std::error_code error;
  const std::filesystem::path from =
      folder.empty() ? std::filesystem::read_symlink("/proc/self/exe", error).parent_path()
                     : std::filesystem::path(folder);
  if (error || from.empty()) return "";
  for (const std::filesystem::path& candidate :
       {from / kOwnSandboxName, from / ".." / "libexec" / "kelvanor" / kOwnSandboxName}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal().string();
  }
  return "";
}

// Runs the sandbox around `true`; empty when that worked, else what it said.
std::string trial(const BotSandbox& sandbox) {
  char folder[] = "/tmp/kelvanor-sandbox-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return "cannot make a folder to try it in";
  // The bot's user enters it as it would its own folder.
  const auto user = static_cast<uid_t>(sandbox.botUser());
  if (sandbox.botUser() >= 0 && ::chown(folder, user, static_cast<gid_t>(user)) != 0) {
    ::rmdir(folder);
    return "cannot give a folder to the bots' user";
  }
  std::vector<std::string> words = sandbox.wrapper(folder, folder, {});
  words.emplace_back("/bin/true");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int pipe_ends[2];
  std::string said;
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    ::rmdir(folder);
    return "cannot try it";
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
  pid_t child = -1;
  const int spawned =
      ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  char chunk[256];
  for (ssize_t n; spawned == 0 && (n = ::read(pipe_ends[0], chunk, sizeof chunk)) > 0;) {
    if (said.size() < 1024) said.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  pid_t waited = -1;
  if (spawned == 0) {
    do {
      waited = ::waitpid(child, &status, 0);
    } while (waited == -1 && errno == EINTR);
  }
  ::rmdir(folder);
  if (spawned != 0) return "cannot run " + sandbox.program();
  if (waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  return said.empty() ? sandbox.program() + " failed" : said;
}

}  // namespace

BotSandbox BotSandbox::find(const Wanted& wanted, bool* ok, std::string* why) {
  *ok = true;
  why->clear();
  const Use mode = wanted.use;
  if (mode == Use::OFF) return BotSandbox();
  // Under root a bot runs as a user of its own; under another user, as
  // that user, whose files only its view keeps from it.
  const long user = ::geteuid() == 0 ? wanted.bot_user : -1;
  const std::string own = ownProgram(wanted.own_folder);
  if (!wanted.tried.empty()) return BotSandbox(wanted.tried, own, user);
  std::string reason;
  if (own.empty()) {
    reason = std::string(kOwnSandboxName) + " is not beside the arena";
  } else if (wanted.bwrap_only) {
    reason = "bwrap was asked for";
  } else {
    BotSandbox sandbox(own, own, user);
    reason = trial(sandbox);
    if (reason.empty()) return sandbox;
  }
  const std::string program = onPath("bwrap");
  if (program.empty()) {
    reason += ", and bwrap is not on the PATH (Debian's package bubblewrap)";
  } else if (own.empty()) {
    // Without it, bwrap gives the bot no user of its own and no filter.
    reason += ", which bwrap needs for the bot's user and filter";
  } else {
    BotSandbox sandbox(program, own, user);
    const std::string said = trial(sandbox);
    if (said.empty()) return sandbox;
    reason += "; " + said;
  }
  if (mode == Use::ON) {
    *ok = false;
    *why = "no sandbox for the bots: " + reason;
  } else {
    *why = "the bots run without a sandbox: " + reason;
  }
  return BotSandbox();
}

namespace {

// Back to the arena's user, with no bit that lets another user write in it
// or run it as its owner. False when it could not be done.
bool closeEntry(const std::string& path) {
  struct stat about {};
  if (::lstat(path.c_str(), &about) != 0) return false;
  bool closed = ::lchown(path.c_str(), ::getuid(), ::getgid()) == 0;
  // A link has no bits of its own, and is not followed.
  if (S_ISLNK(about.st_mode)) return closed;
  const mode_t unsafe = S_ISUID | S_ISGID | S_IWGRP | S_IWOTH;
  mode_t mode = about.st_mode & 07777 & ~unsafe;
  // A folder the bot closed to its owner is opened to it, to be walked.
  if (S_ISDIR(about.st_mode)) mode |= S_IRWXU;
  if (mode != (about.st_mode & 07777)) closed = ::chmod(path.c_str(), mode) == 0 && closed;
  return closed;
}

}  // namespace

bool BotSandbox::giveFolder(const std::string& folder) const {
  if (bot_user_ < 0) return true;
  const auto user = static_cast<uid_t>(bot_user_);
  return ::chown(folder.c_str(), user, static_cast<gid_t>(user)) == 0;
}

bool BotSandbox::closeFolder(const std::string& folder) const {
  if (!on()) return true;
  // No link is followed; the bot's processes have all ended, and nothing
  // else writes in its folder.
  bool closed = closeEntry(folder);
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator entry(folder, error), end;
       !error && entry != end; entry.increment(error)) {
    closed = closeEntry(entry->path().string()) && closed;
  }
  return closed && !error;
}

}  // namespace arena
