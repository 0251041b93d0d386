// The sandbox a bot's program runs in, where the system has one: on Linux
// the arena's own (kelvanor-sandbox, sandbox_linux.h), else Debian's
// bubblewrap (bwrap), which gives the same. Inside it the system is read-only, /tmp
// takes writes in memory of the bot's own (counted in its cgroup), the
// bot's folder is the one place on disk it may write, the folders the
// arena hides (the results, the replays, the other bots' folders) are
// empty, and the bot has a process namespace of its own, so that it can
// neither see, signal nor trace the arena or the other players. The
// network is the arena's: a league's games each have their own loopback.
#ifndef KELVANOR_ARENA_BOTS_BOT_SANDBOX_H_
#define KELVANOR_ARENA_BOTS_BOT_SANDBOX_H_

#include <string>
#include <utility>
#include <vector>

#include "arena/bots/bot_limits.h"

namespace arena {

// The file name of the arena's own sandbox program.
inline constexpr char kOwnSandboxName[] = "kelvanor-sandbox";

class BotSandbox {
 public:
  // No sandbox.
  BotSandbox() = default;
  // The sandbox run by the program at `program`: the arena's own when its
  // file is named kelvanor-sandbox, else bwrap.
  explicit BotSandbox(std::string program);

  // The sandbox for `use`: for AUTO and ON the first that is there and
  // works on a trial run, of the arena's own (in `own_folder`, or in
  // ../libexec/kelvanor from there; empty: the running program's folder)
  // and bwrap on the PATH. `tried`, when not empty, is the program of one
  // that the caller has seen work, taken with no trial run. *why tells why
  // there is none: for AUTO, a note to print once; for ON, the error that
  // stops the game (then *ok is false).
  static BotSandbox find(Use use, const std::string& tried, const std::string& own_folder,
                         bool* ok, std::string* why);

  bool on() const { return !program_.empty(); }
  bool own() const { return own_; }
  const std::string& program() const { return program_; }

  // The words that run a bot's shell in the sandbox, for BotProcess::Start's
  // wrapper: `folder` (absolute, existing) is its own writable folder and
  // its HOME, `working` (absolute) its working directory, and each folder of
  // `hidden` (absolute; those that do not exist, and those that hold the
  // working directory, are left out) is seen empty, one mount for a folder
  // and those inside it. Empty when the sandbox is off.
  std::vector<std::string> wrapper(const std::string& folder, const std::string& working,
                                   const std::vector<std::string>& hidden) const;

 private:
  std::string program_;
  bool own_ = false;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_BOTS_BOT_SANDBOX_H_
