#include "arena/viewer_page.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace arena {

namespace {

constexpr const char* kPlaceholder = "/*KELVANOR-REPLAY*/";
constexpr const char kEscapedLess[] = "\\u003c";
constexpr std::size_t kEscapedLessSize = sizeof(kEscapedLess) - 1;

bool writeAll(std::ostream& page, const char* data, std::size_t size) {
  page.write(data, static_cast<std::streamsize>(size));
  return static_cast<bool>(page);
}

// Copies the replay to the page, a chunk at a time. JSON has "<" only inside
// strings, where \u003c stands for it; so no text of the replay (a player's
// name, say) can end the script element early.
bool copyEscaped(std::istream& replay, std::ostream& page) {
  const std::unique_ptr<char[]> in(new char[kViewerPageChunk]);
  const std::unique_ptr<char[]> out(new char[kViewerPageChunk]);
  std::size_t held = 0;
  for (;;) {
    replay.read(in.get(), static_cast<std::streamsize>(kViewerPageChunk));
    const std::size_t got = static_cast<std::size_t>(replay.gcount());
    for (std::size_t i = 0; i < got; ++i) {
      if (kViewerPageChunk - held < kEscapedLessSize) {
        if (!writeAll(page, out.get(), held)) return false;
        held = 0;
      }
      if (in[i] == '<') {
        std::memcpy(out.get() + held, kEscapedLess, kEscapedLessSize);
        held += kEscapedLessSize;
      } else {
        out[held++] = in[i];
      }
    }
    // A short read is the end of the replay, or a failure to read it.
    if (got < kViewerPageChunk) break;
  }
  if (replay.bad()) return false;
  return writeAll(page, out.get(), held);
}

}  // namespace

bool writeViewerPage(std::istream& replay, std::ostream& page) {
  if (replay.fail()) return false;
  const char* page_template = viewerTemplate();
  // The first occurrence is the data element's; the script's own test for
  // an empty page comes later and stays as it is.
  const char* at = std::strstr(page_template, kPlaceholder);
  if (at == nullptr) {
    return writeAll(page, page_template, std::strlen(page_template)) &&
           static_cast<bool>(page.flush());
  }
  const char* rest = at + std::strlen(kPlaceholder);
  return writeAll(page, page_template, static_cast<std::size_t>(at - page_template)) &&
         copyEscaped(replay, page) && writeAll(page, rest, std::strlen(rest)) &&
         static_cast<bool>(page.flush());
}

bool writeViewerPageFile(const std::string& replay_path, const std::string& page_path) {
  std::ifstream replay(replay_path, std::ios::binary);
  if (!replay.is_open()) return false;
  std::ofstream page(page_path, std::ios::binary | std::ios::trunc);
  if (!page.is_open()) return false;
  bool written = writeViewerPage(replay, page);
  page.close();
  written = written && !page.fail();
  if (!written) std::remove(page_path.c_str());
  return written;
}

std::string viewerPage(const std::string& replay) {
  std::istringstream in(replay);
  std::ostringstream page;
  writeViewerPage(in, page);
  return page.str();
}

}  // namespace arena
