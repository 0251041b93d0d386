#include "arena/bots/bot_sandbox.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace arena {
namespace {

// bwrap's words up to the folders it hides.
std::vector<std::string> bwrapWords(const std::string& program) {
  return {
      program,
      // Ends with the arena, whatever ends it.
      "--die-with-parent",
      // No terminal to push input into, no view of the arena's processes,
      // its memory segments or its host name.
      "--new-session", "--unshare-pid", "--unshare-ipc", "--unshare-uts", "--unshare-cgroup-try",
      // No --as-pid-1: the first process of a namespace is not ended by the
      // signals whose action is the default (SIGXFSZ, SIGXCPU, SIGPIPE), and
      // a bot must end in the sandbox as it would out of it.
      "--cap-drop", "ALL",
      // The system read-only, devices and processes of its own, and /tmp
      // with what the system has there, where writes go to memory of its own.
      "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--overlay-src", "/tmp",
      "--tmp-overlay", "/tmp"};
}

}  // namespace

BotSandbox::BotSandbox(std::string program)
    : program_(std::move(program)),
      own_(std::filesystem::path(program_).filename() == kOwnSandboxName) {}

std::vector<std::string> BotSandbox::wrapper(const std::string& folder, const std::string& working,
                                             const std::vector<std::string>& hidden) const {
  if (!on()) return {};
  // The arena's own takes its folder and working directory first; bwrap's
  // words make the same sandbox.
  std::vector<std::string> words =
      own_ ? std::vector<std::string>{program_, "--folder", folder, "--chdir", working}
           : bwrapWords(program_);
  const auto holds = [](const std::string& outer, const std::string& inner) {
    return inner == outer || inner.rfind(outer + "/", 0) == 0;
  };
  std::vector<std::string> covered;
  for (const std::string& path : hidden) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) continue;
    // A folder that holds the working directory (--out . say) stays: the
    // bot's command names its files from there.
    if (holds(path, working)) continue;
    covered.push_back(path);
  }
  for (const std::string& path : covered) {
    // One inside another that is hidden is hidden with it: a mount less,
    // which the kernel makes one at a time for every sandbox of the machine.
    const bool inside = std::any_of(covered.begin(), covered.end(), [&](const std::string& other) {
      return other != path && holds(other, path);
    });
    if (!inside) words.insert(words.end(), {own_ ? "--hide" : "--tmpfs", path});
  }
  if (!own_) {
    words.insert(words.end(), {"--bind", folder, folder, "--setenv", "HOME", folder, "--setenv",
                               "TMPDIR", "/tmp", "--chdir", working});
  }
  words.insert(words.end(), {"--argv0", "sh", "--"});
  return words;
}

}  // namespace arena
