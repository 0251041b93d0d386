/*
 * Merges two environments in two passes: the given entries are first reduced to one per name, then
 * the inherited ones that share none of those names are copied ahead of them.
 */
#include "arena/bots/bot_environment.h"

#include <algorithm>

namespace arena {
namespace {

// The name of `entry` with its '=', or empty when it names nothing.
std::string nameOf(const std::string& entry) {
  const std::size_t equals = entry.find('=');
  if (equals == std::string::npos || equals == 0) return "";
  // The '=' stays on so that the prefix test in environmentWith matches whole names only: "PATH="
  // does not match "PATHEXT=x".
  return entry.substr(0, equals + 1);
}

}  // namespace

std::string clockEntry(const std::string& clock) {
  return std::string(kClockVariable) + "=" + clock;
}

std::vector<std::string> environmentWith(const char* const* own,
                                         const std::vector<std::string>& given) {
  // Parallel lists: kept[i] is the entry named by names[i], so both must grow together.
  std::vector<std::string> names;
  std::vector<std::string> kept;
  for (const std::string& entry : given) {
    const std::string name = nameOf(entry);
    if (name.empty()) continue;
    // A name given twice: the last one counts, as with the shell's export.
    const auto same = std::find(names.begin(), names.end(), name);
    if (same != names.end()) {
      // The name keeps its first place: A=1, B=2, A=3 gives A=3, B=2.
      kept[static_cast<std::size_t>(same - names.begin())] = entry;
    } else {
      names.push_back(name);
      kept.push_back(entry);
    }
  }
  std::vector<std::string> entries;
  for (const char* const* entry = own; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const bool replaced = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
      return text.compare(0, name.size(), name) == 0;
    });
    if (!replaced) entries.push_back(text);
  }
  entries.insert(entries.end(), kept.begin(), kept.end());
  return entries;
}

}  // namespace arena
