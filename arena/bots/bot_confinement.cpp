/*
 * Turns the bots' settings into what each bot process is started with: resource limits, a cgroup
 * tree on Linux and a sandbox wrapper command. prepare() runs first, since it stores the settings,
 * the hidden paths, the tree and the sandbox that startOf() then reads for each bot. With the
 * sandbox on, startOf() also records each bot's folder, and closeFolders() later works through
 * that list and empties it. parseConfinementFlag() fills the same settings from command-line flags
 * beforehand.
 */
#include "arena/bots/bot_confinement.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "arena/common/whole_number.h"

#if defined(__linux__)
#include "arena/bots/bot_cgroups.h"
#endif

namespace arena {
namespace {

#if defined(__linux__)
// Limits that need a cgroup (the written bytes are setrlimit's alone).
bool hasLimits(const BotLimits& limits) {
  return limits.memory_bytes > 0 || limits.processes > 0 || limits.cpus > 0;
}
#endif

// A whole number from 0 to `most` into *count.
bool parseCount(const std::string& text, int most, int* count) {
  long long number = 0;
  // The range check comes before the narrowing: `most` is an int, so a number that passes it fits
  // the cast. On failure *count keeps its old value.
  if (!parseWholeNumber(text, 0, most, &number)) return false;
  *count = static_cast<int>(number);
  return true;
}

// Works on the text of the path alone, so it need not exist and symlinks stay unresolved: with
// /srv as working directory, "a/../b" becomes "/srv/b". If the working directory cannot be read,
// the path comes back unchanged.
std::string absolute(const std::string& path) {
  std::error_code error;
  const std::filesystem::path whole = std::filesystem::absolute(path, error);
  return error ? path : whole.lexically_normal().string();
}

}  // namespace

// The tree of cgroups, on the systems that have them.
struct BotConfinement::Cgroups {
#if defined(__linux__)
  std::shared_ptr<const CgroupTree> tree;
#endif
};

// The holder is made on every system, even where it has no members, so the Linux branches can
// dereference cgroups_ without a null check.
BotConfinement::BotConfinement() : cgroups_(std::make_unique<Cgroups>()) {}

BotConfinement::~BotConfinement() = default;

std::shared_ptr<const CgroupTree> BotConfinement::cgroupTree() const {
#if defined(__linux__)
  return cgroups_->tree;
#else
  return nullptr;
#endif
}

bool BotConfinement::hasCgroups() const {
#if defined(__linux__)
  return cgroups_->tree != nullptr;
#else
  return false;
#endif
}

// Returns false with *error set when something required cannot be had; a weaker but accepted setup
// returns true and adds a line to *notes.
bool BotConfinement::prepare(const Settings& settings, const std::string& game_folder,
                             std::vector<std::string>* notes, std::string* error) {
  settings_ = settings;
  std::error_code cwd_error;
  working_ = std::filesystem::current_path(cwd_error).string();
  hidden_.clear();
  game_folder_ = absolute(game_folder);
  folders_.clear();
  hidden_.push_back(game_folder_);
  for (const std::string& folder : settings.hidden) hidden_.push_back(absolute(folder));

#if defined(__linux__)
  const bool wanted = settings.cgroups != Use::OFF && hasLimits(settings.limits);
  // A tree handed in by the caller is shared instead of making another, so several confinements
  // can put their bots under one set of folders.
  if (wanted && settings.cgroup_tree != nullptr) {
    cgroups_->tree = settings.cgroup_tree;
  } else if (wanted) {
    auto tree = std::make_unique<CgroupTree>(settings.cgroup_root);
    if (tree->kind() == CgroupKind::NONE) {
      // Only Use::ON makes missing cgroups an error; otherwise the game goes on with the rlimits
      // and a note.
      if (settings.cgroups == Use::ON) {
        *error = tree->why();
        return false;
      }
      notes->push_back("the bots' limits are setrlimit's only (" + tree->why() +
                       "): their memory is bounded, their processes and CPU are not");
    } else {
      if (settings.limits.cpus > 0 && !tree->hasCpu()) {
        notes->push_back("the bots have no CPU limit: the system gives no cpu controller");
      }
      cgroups_->tree = std::move(tree);
    }
  }
#else
  if (settings.cgroups == Use::ON) {
    *error = "no cgroups for the bots on this system";
    return false;
  }
#endif

  bool ok = true;
  std::string why;
  BotSandbox::Wanted wanted_sandbox;
  wanted_sandbox.use = settings.sandbox;
  wanted_sandbox.tried = settings.sandbox_tried;
  wanted_sandbox.own_folder = settings.sandbox_folder;
  wanted_sandbox.bot_user = settings.bot_user;
  wanted_sandbox.bwrap_only = settings.sandbox_bwrap;
  // `why` serves two outcomes: the error when ok is false, and a note when a sandbox choice was
  // made that the user should hear about.
  sandbox_ = BotSandbox::find(wanted_sandbox, &ok, &why);
  if (!ok) {
    *error = why;
    return false;
  }
  if (!why.empty()) notes->push_back(why);
  // The game's folder is the arena's user's alone: the bots' folders in it
  // are kept after the game.
  std::error_code closed;
  std::filesystem::permissions(game_folder_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, closed);
  return true;
}

// Returns the folders that could not be closed, joined as "a, b", or an empty string when none
// failed. The list is cleared either way, so a second call does not try them again.
std::string BotConfinement::closeFolders() {
  std::string failed;
  for (const std::string& folder : folders_) {
    if (!sandbox_.closeFolder(folder)) failed += (failed.empty() ? "" : ", ") + folder;
  }
  folders_.clear();
  return failed;
}

bool BotConfinement::startOf(int place, const std::string& command, const std::string& log_path,
                             const std::string& folder, BotProcess::Start* start,
                             std::string* error) {
  start->command = command;
  start->log_path = log_path;
  start->output = BotProcess::Output::PIPE;
  start->limits = settings_.limits;
  start->number = place;
  start->end_grace_ms = settings_.end_grace_ms;
#if defined(__linux__)
  start->cgroups = cgroups_->tree.get();
#endif
  // Without a sandbox the start is complete here: the folder is not created and no wrapper is set.
  if (!sandbox_.on()) return true;
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) {
    *error = "cannot make " + folder + ": " + made.message();
    return false;
  }
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, made);
  // Recorded before the folder is given away, so closeFolders() also covers one whose handover
  // failed halfway.
  folders_.push_back(absolute(folder));
  if (!sandbox_.giveFolder(folder)) {
    *error = "cannot give " + folder + " to the bots' user " + std::to_string(sandbox_.botUser());
    return false;
  }
  start->wrapper = sandbox_.wrapper(absolute(folder), working_, hidden_, command);
  return true;
}

// The return value says whether the flag is one of these; *ok says whether its value was good. An
// unknown flag returns false and leaves *ok untouched, so the caller can try it elsewhere.
bool parseConfinementFlag(const std::string& flag, const std::string& value,
                          BotConfinement::Settings* settings, bool* ok) {
  BotLimits& limits = settings->limits;
  if (flag == "--bot-memory") {
    *ok = parseSize(value, &limits.memory_bytes);
  } else if (flag == "--bot-written") {
    *ok = parseSize(value, &limits.written_bytes);
  } else if (flag == "--bot-processes") {
    *ok = parseCount(value, 1000000, &limits.processes);
  } else if (flag == "--bot-cpus") {
    *ok = parseCpus(value, &limits.cpus);
  } else if (flag == "--bot-linger") {
    *ok = parseCount(value, 3600000, &settings->end_grace_ms);
  } else if (flag == "--bot-uid") {
    long long user = 0;
    // 0 would be root, and (uid_t)-1 means no change.
    *ok = parseWholeNumber(value, 1, 4294967294LL, &user);
    if (*ok) settings->bot_user = static_cast<long>(user);
  } else if (flag == "--cgroups") {
    *ok = parseUse(value, &settings->cgroups);
  } else if (flag == "--sandbox") {
    // Assigned on each --sandbox flag, so a later one with another value undoes an earlier
    // "bwrap".
    settings->sandbox_bwrap = value == "bwrap";
    if (settings->sandbox_bwrap) {
      settings->sandbox = Use::ON;
      *ok = true;
    } else {
      *ok = parseUse(value, &settings->sandbox);
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace arena
