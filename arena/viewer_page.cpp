#include "arena/viewer_page.h"

namespace arena {

namespace {

constexpr const char* kPlaceholder = "/*KELVANOR-REPLAY*/";

}  // namespace

std::string viewerPage(const std::string& replay) {
  // JSON has "<" only inside strings, where \u003c stands for it; so no text
  // of the replay (a player's name, say) can end the script element early.
  std::string escaped;
  escaped.reserve(replay.size());
  for (char c : replay) {
    if (c == '<') {
      escaped += "\\u003c";
    } else {
      escaped += c;
    }
  }
  std::string page = viewerTemplate();
  // The first occurrence is the data element's; the script's own test for
  // an empty page comes later and stays as it is.
  const std::size_t at = page.find(kPlaceholder);
  if (at != std::string::npos) page.replace(at, std::string(kPlaceholder).size(), escaped);
  return page;
}

}  // namespace arena
