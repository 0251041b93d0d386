#include "arena/bots/bot_sandbox.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace arena {
namespace {

namespace fs = std::filesystem;

// The system's own folders, which every view shows read-only.
const char* const kSystemFolders[] = {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64",
                                      "/libx32", "/etc"};
// Secrets of /etc that the view covers (bwrap's words; the arena's own
// keeps its list in sandbox_linux.cpp).
const char* const kSecretFiles[] = {"/etc/shadow",  "/etc/shadow-",          "/etc/gshadow",
                                    "/etc/gshadow-", "/etc/sudoers",         "/etc/security/opasswd",
                                    "/etc/krb5.keytab"};
const char* const kSecretFolders[] = {"/etc/ssh", "/etc/sudoers.d", "/etc/ssl/private",
                                      "/etc/munge"};
// Folders that hold what is no bot's to see: homes, every user's temporary
// files, the machine's state. A folder that holds one of them is never
// shown whole.
const char* const kWide[] = {"/home", "/root", "/tmp", "/var", "/run", "/srv", "/mnt",
                             "/media", "/opt", "/proc", "/sys", "/dev", "/boot"};

const char* const kMachine[] = {"/proc", "/sys", "/dev", "/run"};

bool holds(const std::string& outer, const std::string& inner) {
  return inner == outer || outer == "/" || inner.rfind(outer + "/", 0) == 0;
}

std::string normal(const fs::path& path) {
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Too wide to be shown whole: it holds a home, the temporary files of
// every user or the machine's state (a folder of /home's own is a home).
bool tooWide(const std::string& path) {
  if (path == "/" || fs::path(path).parent_path() == "/home") return true;
  for (const char* wide : kWide) {
    if (holds(path, wide)) return true;
  }
  const char* home = std::getenv("HOME");
  return home != nullptr && home[0] == '/' && holds(path, normal(home));
}

bool inSystem(const std::string& path) {
  return std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders),
                     [&](const char* system) { return holds(system, path); });
}

// The kernel's and the machine's running state, which no command shows a
// bot of: the view has its own /proc, /dev and /run, and no /sys.
bool inMachine(const std::string& path) {
  return std::any_of(std::begin(kMachine), std::end(kMachine),
                     [&](const char* machine) { return holds(machine, path); });
}

// The words of a shell command, its quotes taken off; no more is needed
// to find the program and the script it names.
std::vector<std::string> wordsOf(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  char quote = 0;
  bool in_word = false;
  for (const char c : command) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// Where the arena's PATH finds the program `name`, when the system's own
// folders do not hold it; empty otherwise.
std::string onPathOutsideSystem(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return "";
  std::error_code error;
  for (const char* system : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    if (fs::exists(fs::path(system) / name, error)) return "";
  }
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "";
  for (std::size_t at = 0; at <= folders.size();) {
    std::size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(at, end - at);
    at = end + 1;
    if (folder.empty() || folder.front() != '/') continue;
    const fs::path candidate = fs::path(folder) / name;
    if (fs::is_regular_file(candidate, error)) return normal(candidate);
  }
  return "";
}

// The files and folders the command names: every word that is a path to
// one (its program, its script, what it reads), and the first word after
// an interpreter on the PATH that names a file (python3 bot.py).
std::vector<std::string> filesOf(const std::string& command, std::string working) {
  std::vector<std::string> words = wordsOf(command);
  std::size_t at = 0;
  std::vector<std::string> found;
  // A command that enters a folder first (cd bots && ./mine) runs from
  // there: the folder is shown, and its files named from it.
  while (at + 1 < words.size() && words[at] == "cd" && !words[at + 1].empty()) {
    const fs::path folder = fs::path(words[at + 1]).is_absolute()
                                ? fs::path(words[at + 1])
                                : fs::path(working) / words[at + 1];
    std::error_code error;
    if (!fs::is_directory(folder, error)) break;
    working = normal(folder);
    found.push_back(working);
    at += 2;
  }
  while (at < words.size() &&
         (words[at] == "exec" || words[at] == "env" || words[at] == "nice" ||
          (words[at].find('=') != std::string::npos && words[at].find('/') == std::string::npos))) {
    ++at;
  }
  const auto named = [&](const std::string& word) {
    if (word.empty() || word.front() == '-') return std::string();
    std::error_code error;
    const fs::path path = fs::path(word).is_absolute() ? fs::path(word) : fs::path(working) / word;
    return fs::exists(path, error) ? normal(path) : std::string();
  };
  bool script_wanted = at < words.size() && words[at].find('/') == std::string::npos;
  // A program named bare is looked for on the PATH, as the shell will in
  // the view, whose PATH holds the system's folders alone: one that is
  // not there is shown where the arena's PATH finds it.
  if (script_wanted) {
    const std::string found_on_path = onPathOutsideSystem(words[at]);
    if (!found_on_path.empty()) found.push_back(found_on_path);
  }
  for (std::size_t next = at; next < words.size(); ++next) {
    const std::string& word = words[next];
    const bool path = word.find('/') != std::string::npos;
    if (!path && !(script_wanted && next > at)) continue;
    if (!path && word.front() == '-') continue;
    const std::string file = named(word);
    if (!file.empty()) found.push_back(file);
    if (next > at && !path) script_wanted = false;
    if (next > at && path) script_wanted = false;
  }
  return found;
}

// A results folder of an arena or a league: another game's logs, replays
// and bots' folders, which no bot sees wherever they lie in its view.
bool holdsResults(const fs::path& folder) {
  std::error_code error;
  for (const char* name : {"league.json", "league.lock", "games.jsonl", "summary.json",
                           "arena.log"}) {
    if (fs::exists(folder / name, error)) return true;
  }
  int looked = 0;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end && looked < 64;
       entry.increment(error), ++looked) {
    if (entry->path().filename().string().rfind("seed-", 0) != 0) continue;
    if (fs::exists(entry->path() / "summary.json", error) ||
        fs::exists(entry->path() / "arena.log", error)) {
      return true;
    }
  }
  return false;
}

// The results folders in the folders of `shown` (a shown folder's own
// children: where an arena or a league run from there puts them).
std::vector<std::string> resultsIn(const std::vector<std::string>& shown) {
  std::vector<std::string> found;
  for (const std::string& path : shown) {
    std::error_code error;
    int looked = 0;
    for (fs::directory_iterator entry(path, error), end; !error && entry != end && looked < 4096;
         entry.increment(error), ++looked) {
      if (entry->is_directory(error) && !entry->is_symlink(error) && holdsResults(entry->path())) {
        found.push_back(normal(entry->path()));
      }
    }
  }
  return found;
}

// The folders bwrap must make on the way to `path`, open to the bot's
// user (bwrap makes them closed to all but their owner): those that no
// shown folder brings, or that lie in a hidden one, which is empty.
void makeWay(const std::string& path, const std::vector<std::string>& shown,
             const std::vector<std::string>& covered, std::vector<std::string>* made,
             std::vector<std::string>* words) {
  std::vector<std::string> way;
  for (fs::path part = fs::path(path).parent_path(); part != part.root_path();
       part = part.parent_path()) {
    way.push_back(part.string());
  }
  for (auto part = way.rbegin(); part != way.rend(); ++part) {
    if (inSystem(*part) || std::find(made->begin(), made->end(), *part) != made->end()) continue;
    const auto in = [&](const std::vector<std::string>& folders) {
      return std::any_of(folders.begin(), folders.end(),
                         [&](const std::string& folder) { return holds(folder, *part); });
    };
    if (in(shown) && !in(covered)) continue;
    made->push_back(*part);
    words->insert(words->end(), {"--perms", "0755", "--dir", *part});
  }
}

// bwrap's words up to the bot's own paths: the same view as the arena's
// own, with the arena's own program to run in place inside it.
std::vector<std::string> bwrapWords(const std::string& program, bool as_root) {
  std::vector<std::string> words = {
      program,
      // Ends with the arena, whatever ends it.
      "--die-with-parent",
      // No terminal to push input into, no view of the arena's processes,
      // its memory segments or its host name.
      "--new-session", "--unshare-pid", "--unshare-ipc", "--unshare-uts", "--unshare-cgroup-try"};
  // No --as-pid-1: the first process of a namespace is not ended by the
  // signals whose action is the default (SIGXFSZ, SIGXCPU, SIGPIPE), and a
  // bot must end in the sandbox as it would out of it.
  if (as_root) {
    // bwrap's own user namespace would map the bot's id to root's: the
    // program run in place becomes the bot's user with these (and gives
    // it its output pipes), then drops them; its filter refuses new user
    // namespaces.
    words.insert(words.end(), {"--cap-drop", "ALL", "--cap-add", "CAP_SETUID", "--cap-add",
                               "CAP_SETGID", "--cap-add", "CAP_SETPCAP", "--cap-add",
                               "CAP_CHOWN"});
  } else {
    words.insert(words.end(), {"--unshare-user", "--disable-userns", "--cap-drop", "ALL"});
  }
  std::error_code error;
  for (const char* system : kSystemFolders) {
    if (fs::is_symlink(system, error)) {
      words.insert(words.end(), {"--symlink", fs::read_symlink(system, error).string(), system});
    } else if (fs::is_directory(system, error)) {
      words.insert(words.end(), {"--ro-bind", system, system});
    }
  }
  for (const char* secret : kSecretFiles) {
    if (fs::is_regular_file(fs::symlink_status(secret, error))) {
      words.insert(words.end(), {"--ro-bind", "/dev/null", secret});
    }
  }
  for (const char* secret : kSecretFolders) {
    if (fs::is_directory(fs::symlink_status(secret, error))) {
      words.insert(words.end(), {"--tmpfs", secret, "--remount-ro", secret});
    }
  }
  words.insert(words.end(), {"--dev", "/dev", "--perms", "1777", "--tmpfs", "/dev/shm", "--proc",
                             "/proc", "--remount-ro", "/proc", "--perms", "1777", "--tmpfs", "/tmp",
                             "--tmpfs", "/run", "--remount-ro", "/run"});
  return words;
}

}  // namespace

BotSandbox::BotSandbox(std::string program, std::string own, long bot_user)
    : program_(std::move(program)),
      own_program_(std::move(own)),
      own_(fs::path(program_).filename() == kOwnSandboxName),
      bot_user_(bot_user) {}

std::vector<std::string> BotSandbox::readable(const std::string& working,
                                              const std::string& command,
                                              const std::vector<std::string>& hidden,
                                              bool other_user) {
  // What the command needs, in order: the working directory, then what it
  // names (a file alone where its folder is too wide).
  std::vector<std::string> wanted;
  const auto want = [&](const std::string& path) {
    if (path.empty() || inSystem(path) || inMachine(path)) return;
    for (const std::string& folder : hidden) {
      if (holds(normal(folder), path)) return;
    }
    wanted.push_back(path);
  };
  const std::string cwd = normal(working);
  if (!tooWide(cwd)) want(cwd);
  for (const std::string& named : filesOf(command, cwd)) {
    std::vector<std::string> paths = {named};
    // A link (bin/mybot to a build of it) is followed to what it names,
    // which the view must hold too.
    std::error_code error;
    const std::string target = normal(fs::canonical(named, error));
    if (!error && target != named) paths.push_back(target);
    for (const std::string& program : paths) {
      const bool folder = fs::is_directory(program, error);
      const std::string around = folder ? program : normal(fs::path(program).parent_path());
      want(tooWide(around) ? (folder ? std::string() : program) : around);
    }
  }
  // A bot of another user than the folders' enters only what others may:
  // a folder it could not enter is not shown whole (the way to what it
  // names is made open in the view), nor one through which what it names
  // could not be reached.
  const auto enterable = [&](const fs::path& folder) {
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    return !error && fs::is_directory(status) &&
           (status.permissions() & fs::perms::others_exec) != fs::perms::none;
  };
  const auto reaches = [&](const std::string& outer, const std::string& inner) {
    if (!other_user) return true;
    fs::path at = outer;
    if (!enterable(at)) return false;
    for (const fs::path& part : fs::path(inner).lexically_relative(outer)) {
      at /= part;
      std::error_code error;
      if (fs::is_directory(at, error) && !enterable(at)) return false;
    }
    return true;
  };
  std::vector<std::string> shown;
  for (const std::string& path : wanted) {
    std::error_code error;
    if (other_user && fs::is_directory(path, error) && !enterable(path)) continue;
    const bool blocks = std::any_of(wanted.begin(), wanted.end(), [&](const std::string& inner) {
      return inner != path && holds(path, inner) && !reaches(path, inner);
    });
    if (!blocks) shown.push_back(path);
  }
  // One inside another that is shown is seen through it.
  std::vector<std::string> outer;
  for (const std::string& path : shown) {
    const bool inside = std::any_of(shown.begin(), shown.end(), [&](const std::string& other) {
      return other != path && holds(other, path);
    });
    if (!inside && std::find(outer.begin(), outer.end(), path) == outer.end()) {
      outer.push_back(path);
    }
  }
  return outer;
}

std::vector<std::string> BotSandbox::wrapper(const std::string& folder, const std::string& working,
                                             const std::vector<std::string>& hidden,
                                             const std::string& command) const {
  if (!on()) return {};
  const std::vector<std::string> shown = readable(working, command, hidden, bot_user_ >= 0);
  std::vector<std::string> all_hidden = hidden;
  for (const std::string& results : resultsIn(shown)) all_hidden.push_back(results);
  std::vector<std::string> covered;
  for (const std::string& path : all_hidden) {
    std::error_code error;
    if (!fs::is_directory(path, error)) continue;
    // Only what the view shows needs covering, where the view shows it:
    // through a shown folder named by another path (a link on the way to
    // either) too.
    const std::string real = normal(fs::weakly_canonical(path, error));
    for (const std::string& seen : shown) {
      const std::string seen_real = normal(fs::weakly_canonical(seen, error));
      if (holds(seen, normal(path))) {
        covered.push_back(normal(path));
      } else if (!error && holds(seen_real, real)) {
        covered.push_back(normal(seen + real.substr(seen_real == "/" ? 0 : seen_real.size())));
      }
    }
  }
  std::vector<std::string> outer;
  for (const std::string& path : covered) {
    // One inside another that is hidden is hidden with it: a mount less,
    // which the kernel makes one at a time for every sandbox of the machine.
    const bool inside = std::any_of(covered.begin(), covered.end(), [&](const std::string& other) {
      return other != path && holds(other, path);
    });
    if (!inside && std::find(outer.begin(), outer.end(), path) == outer.end()) {
      outer.push_back(path);
    }
  }
  const std::string user =
      bot_user_ < 0 ? std::string() : std::to_string(bot_user_) + ":" + std::to_string(bot_user_);
  std::vector<std::string> words;
  if (own_) {
    words = {program_, "--folder", folder, "--chdir", working};
    for (const std::string& path : shown) words.insert(words.end(), {"--see", path});
    for (const std::string& path : outer) words.insert(words.end(), {"--hide", path});
    if (!user.empty()) words.insert(words.end(), {"--user", user});
    words.insert(words.end(), {"--argv0", "sh", "--"});
    return words;
  }
  words = bwrapWords(program_, bot_user_ >= 0);
  std::vector<std::string> made;
  for (const std::string& path : shown) {
    makeWay(path, {}, {}, &made, &words);
    words.insert(words.end(), {"--ro-bind", path, path});
  }
  for (const std::string& path : outer) words.insert(words.end(), {"--tmpfs", path});
  for (const std::string& path : {normal(folder), normal(own_program_)}) {
    makeWay(path, shown, outer, &made, &words);
  }
  words.insert(words.end(), {"--bind", folder, folder, "--ro-bind", own_program_, own_program_});
  makeWay(normal(working) + "/.", shown, outer, &made, &words);
  words.insert(words.end(), {"--dir", working});
  // The hidden folders take no files of the bot's, once the way to its
  // folder and working directory is made in them.
  for (const std::string& path : outer) words.insert(words.end(), {"--remount-ro", path});
  words.insert(words.end(), {"--setenv", "HOME", folder, "--setenv", "TMPDIR", "/tmp", "--chdir",
                             working, "--", own_program_, "--in-place"});
  if (!user.empty()) words.insert(words.end(), {"--user", user});
  words.insert(words.end(), {"--argv0", "sh", "--"});
  return words;
}

}  // namespace arena
