// What holds the bots of one game: the limits of each in the kernel's
// controls (a cgroup per bot on Linux where the system lets the arena make
// them, the setrlimit floor where it does not; the job object on Windows)
// and the sandbox they run in. Made once per game, before the first bot
// starts; it must outlive every process started from it.
#ifndef KELVANOR_ARENA_BOTS_BOT_CONFINEMENT_H_
#define KELVANOR_ARENA_BOTS_BOT_CONFINEMENT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "arena/bots/bot_limits.h"
#include "arena/bots/bot_process.h"
#include "arena/bots/bot_sandbox.h"

namespace arena {

class CgroupTree;  // Linux (bot_cgroups.h)

class BotConfinement {
 public:
  // The defaults leave an honest bot alone.
  struct Settings {
    BotLimits limits{std::uint64_t{1} << 30, 64, 1.0, std::uint64_t{1} << 30};
    Use cgroups = Use::AUTO;
    Use sandbox = Use::AUTO;
    // With sandbox ON: the program of the sandbox that the caller has seen
    // work (a league, for each of its games), taken with no trial run.
    std::string sandbox_tried;
    // With sandbox ON: bwrap only, with the arena's own run in place in it
    // (--sandbox bwrap).
    bool sandbox_bwrap = false;
    // Where the arena's own sandbox program is looked for: beside the
    // running program but in tests.
    std::string sandbox_folder;
    // Folders no bot sees in its sandbox (the game's folder is always one).
    std::vector<std::string> hidden;
    // Under an arena run as root, the user and group id of its sandboxed
    // bots (--bot-uid).
    long bot_user = kBotUser;
    int end_grace_ms = 300;  // a bot's time to end once asked (--bot-linger)
    // Where the cgroups are looked for: "/" but in tests.
    std::string cgroup_root = "/";
    // A tree of cgroups made by the process this one was forked from (a
    // league, for all its games), used in place of a tree of the game's
    // own: the system makes and removes cgroups one at a time, and a game
    // then makes three folders fewer and one memory cgroup less.
    std::shared_ptr<const CgroupTree> cgroup_tree;
  };

  BotConfinement();
  ~BotConfinement();
  BotConfinement(const BotConfinement&) = delete;
  BotConfinement& operator=(const BotConfinement&) = delete;

  // Finds the controls `settings` ask for. False, with *error, when one
  // asked for with ON is missing; what AUTO has to do without is added to
  // *notes, for the caller to print once. `game_folder` is hidden from the
  // bots.
  bool prepare(const Settings& settings, const std::string& game_folder,
               std::vector<std::string>* notes, std::string* error);

  bool sandboxed() const { return sandbox_.on(); }
  const BotSandbox& sandbox() const { return sandbox_; }
  bool hasCgroups() const;
  // The tree of cgroups, for the processes forked from this one to share
  // (Settings::cgroup_tree); null without cgroups.
  std::shared_ptr<const CgroupTree> cgroupTree() const;

  // How to start bot `place`: `folder`, its own, is made if it is
  // sandboxed (and then its HOME, the bot's user's); false with *error when
  // it cannot be, and then the sandbox refuses to start the bot.
  bool startOf(int place, const std::string& command, const std::string& log_path,
               const std::string& folder, BotProcess::Start* start, std::string* error);

  // Once every bot started from here has ended: their folders back to the
  // arena's user, with no set-id or group- or other-write bit left
  // (BotSandbox::closeFolder). Empty, or what could not be closed.
  std::string closeFolders();

 private:
  Settings settings_;
  std::vector<std::string> hidden_;  // absolute
  std::string working_;              // the arena's working directory
  std::string game_folder_;
  std::vector<std::string> folders_;  // the bots' own, made by startOf
  BotSandbox sandbox_;
  struct Cgroups;
  std::unique_ptr<Cgroups> cgroups_;
};

// Reads one of the flags of Settings: --bot-memory SIZE, --bot-processes N,
// --bot-cpus X, --bot-written SIZE, --bot-linger MS, --bot-uid N,
// --cgroups MODE and --sandbox MODE (or bwrap). False when `flag` is none of them; else *ok tells whether
// `value` was good (and *settings is then changed).
bool parseConfinementFlag(const std::string& flag, const std::string& value,
                          BotConfinement::Settings* settings, bool* ok);

}  // namespace arena

#endif  // KELVANOR_ARENA_BOTS_BOT_CONFINEMENT_H_
