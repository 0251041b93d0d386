#include "arena/common/run_folder.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <vector>

namespace arena {

namespace {

namespace fs = std::filesystem;

// Whether `name` is player-N or player-N.log, N a whole number from 1:
// a bot's folder or its log.
bool isBotName(const std::string& name) {
  const std::string prefix = "player-";
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  std::string number = name.substr(prefix.size());
  const std::string log = ".log";
  if (number.size() > log.size() && number.compare(number.size() - log.size(), log.size(), log) == 0)
    number.resize(number.size() - log.size());
  if (number.empty() || number[0] == '0') return false;
  for (const char c : number) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

RunFolder RunFolder::ofGame(const std::string& out, std::uint64_t seed) {
  return RunFolder(out + "/seed-" + std::to_string(seed), seed);
}

RunFolder RunFolder::ofGameFrom(const std::string& out, std::uint64_t seed, int tick) {
  // The seed goes along apart from the path, so file names carry it without the tick.
  return RunFolder(out + "/seed-" + std::to_string(seed) + "-from-" + std::to_string(tick), seed);
}

std::string RunFolder::playerLog(int place) const {
  // Places count from 0 and names from 1: place 11 gives player-12.log.
  return path_ + "/player-" + std::to_string(place + 1) + ".log";
}

std::string RunFolder::botFolder(int place) const {
  return path_ + "/player-" + std::to_string(place + 1);
}

std::string RunFolder::replay() const {
  return path_ + "/replay-" + std::to_string(seed_) + ".jsonl.gz";
}

std::string RunFolder::viewerPage() const {
  return path_ + "/replay-" + std::to_string(seed_) + ".html";
}

int RunFolder::makeAfresh(std::string* error) const {
  std::error_code fs_error;
  if (fs::is_symlink(fs::symlink_status(path_, fs_error))) {
    *error = "cannot write in " + path_ + ": it is a symbolic link, not a folder of the arena's";
    return -1;
  }
  fs::create_directories(path_, fs_error);
  if (fs_error) {
    *error = "cannot make " + path_ + ": " + fs_error.message();
    return -1;
  }
  const fs::path own[] = {fs::path(arenaLog()).filename(), fs::path(summary()).filename(),
                          fs::path(replay()).filename(), fs::path(viewerPage()).filename()};
  // Read whole before anything is removed: a folder changed while it is read
  // may give an entry twice, or not at all.
  std::vector<fs::path> earlier;
  fs::directory_iterator entry(path_, fs_error), end;
  for (; !fs_error && entry != end; entry.increment(fs_error)) {
    const fs::path name = entry->path().filename();
    // A run writes regular files of these names, and the bots' folders; a
    // link, or an entry of another type, is none of its own.
    const bool file = std::find(std::begin(own), std::end(own), name) != std::end(own) ||
                      (isBotName(name.string()) && name.extension() == ".log");
    const bool folder = isBotName(name.string()) && name.extension() != ".log";
    std::error_code type_error;
    const fs::file_type type = entry->symlink_status(type_error).type();
    if ((file && type == fs::file_type::regular) || (folder && type == fs::file_type::directory))
      earlier.push_back(entry->path());
  }
  if (fs_error) {
    *error = "cannot read " + path_ + ": " + fs_error.message();
    return -1;
  }
  int removed = 0;
  for (const fs::path& path : earlier) {
    // remove_all follows no symbolic link in a bot's folder.
    fs::remove_all(path, fs_error);
    if (fs_error) {
      *error = "cannot remove " + path.string() + " of an earlier run: " + fs_error.message();
      return -1;
    }
    ++removed;
  }
  return removed;
}

}  // namespace arena
