// The sandbox a bot's program runs in, where the system has one: on Linux
// the arena's own (kelvanor-sandbox, sandbox_linux.h), else Debian's
// bubblewrap (bwrap) with the arena's own run in place inside it for the
// ids, the keyring and the system call filter, which gives the same.
// Inside it a bot sees a view of its own: the system's programs,
// libraries and /etc less its secrets, read-only; the folders its command
// needs (the arena's working directory and the folders of the files its
// command names, but never a home folder or /tmp as a whole), read-only; its own
// folder, the one place on disk it may write and its HOME; an empty /tmp
// (in memory counted in its cgroup), /run and /dev/shm, a few devices and
// a /proc of its own. The folders the arena hides (the results, the
// replays, the other bots' folders) are empty wherever they lie in that
// view. It has a process namespace of its own, so that it can neither
// see, signal nor trace the arena or the other players. Under an arena run
// as root it runs as a user of its own (kBotUser), never as root. The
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
// The user and group id a sandboxed bot of an arena run as root runs as,
// unless --bot-uid says another: an id no account of a usual system has.
inline constexpr long kBotUser = 61986;

class BotSandbox {
 public:
  // No sandbox.
  BotSandbox() = default;
  // The sandbox run by the program at `program`: the arena's own when its
  // file is named kelvanor-sandbox, else bwrap, which runs `own` (the
  // arena's own program) in place inside it. `bot_user`: the id its bots
  // run as, -1 for the arena's own.
  BotSandbox(std::string program, std::string own, long bot_user);

  // What the caller asks of the sandbox.
  struct Wanted {
    Use use = Use::AUTO;
    // The program of one that the caller has seen work, taken with no
    // trial run; empty: none.
    std::string tried;
    // Where the arena's own is looked for (or in ../libexec/kelvanor from
    // there); empty: the running program's folder.
    std::string own_folder;
    // Under an arena run as root, the id its bots run as.
    long bot_user = kBotUser;
    // bwrap only, with the arena's own in place in it.
    bool bwrap_only = false;
  };

  // The sandbox for `wanted`: for AUTO and ON the first that is there and
  // works on a trial run, of the arena's own and bwrap on the PATH, which
  // needs the arena's own all the same. *why tells why there is none: for
  // AUTO, a note to print once; for ON, the error that stops the game
  // (then *ok is false).
  static BotSandbox find(const Wanted& wanted, bool* ok, std::string* why);

  bool on() const { return !program_.empty(); }
  bool own() const { return own_; }
  const std::string& program() const { return program_; }
  // The id the bots run as; -1: the arena's user's.
  long botUser() const { return bot_user_; }

  // The words that run a bot's shell in the sandbox, for BotProcess::Start's
  // wrapper: `folder` (absolute, existing) is its own writable folder and
  // its HOME, `working` (absolute) its working directory, `command` the
  // bot's shell command, whose program and script are seen, and each
  // folder of `hidden` (absolute; those that do not exist are left out) is
  // seen empty, one mount for a folder and those inside it. Empty when the
  // sandbox is off.
  std::vector<std::string> wrapper(const std::string& folder, const std::string& working,
                                   const std::vector<std::string>& hidden,
                                   const std::string& command = "") const;

  // What the bot's view shows of the host, read-only, beside the system's
  // own: the working directory, a folder the command enters first (cd),
  // and the folders of the files the command names (its program, an
  // interpreter's script, a path given as a word of its own; a file alone
  // where its folder is a home, /tmp or /), none of them in a hidden
  // folder. With `other_user` (the bots run as a user of their own), none
  // that others may not enter, nor one through which what the command
  // names could not be reached by others. Absolute, lexically normal.
  static std::vector<std::string> readable(const std::string& working, const std::string& command,
                                           const std::vector<std::string>& hidden,
                                           bool other_user = false);

  // A bot's folder, just made, given to the bot's user where that is not
  // the arena's. False when it could not be.
  bool giveFolder(const std::string& folder) const;

  // Once the bot's processes have all ended: its folder and what it holds
  // back to the arena's user, with no set-user-id, set-group-id, group- or
  // other-write bit left (links are not followed). False when a part of it
  // could not be changed.
  bool closeFolder(const std::string& folder) const;

 private:
  std::string program_;
  std::string own_program_;  // with bwrap: the arena's own, run in place
  bool own_ = false;
  long bot_user_ = -1;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_BOTS_BOT_SANDBOX_H_
