#include "arena/replay/viewer_page.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace arena {

namespace {

constexpr const char* kPlaceholder = "/*KELVANOR-REPLAY*/";
constexpr char kBase64Digits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Bytes of the replay read at a time: a whole number of base64's groups of
// three, whose text is kViewerPageChunk characters.
constexpr std::size_t kReplayChunk = kViewerPageChunk / 4 * 3;

bool writeAll(std::ostream& page, const char* data, std::size_t size) {
  page.write(data, static_cast<std::streamsize>(size));
  return static_cast<bool>(page);
}

// Writes `size` bytes at `in` as base64 (RFC 4648, with "=" padding) at `out`;
// returns the end of what it wrote.
char* encodeBase64(const unsigned char* in, std::size_t size, char* out) {
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const unsigned group = (unsigned{in[i]} << 16) | (unsigned{in[i + 1]} << 8) | in[i + 2];
    *out++ = kBase64Digits[(group >> 18) & 63];
    *out++ = kBase64Digits[(group >> 12) & 63];
    *out++ = kBase64Digits[(group >> 6) & 63];
    *out++ = kBase64Digits[group & 63];
  }
  if (i < size) {
    const bool two = i + 1 < size;
    const unsigned group = (unsigned{in[i]} << 16) | (two ? unsigned{in[i + 1]} << 8 : 0u);
    *out++ = kBase64Digits[(group >> 18) & 63];
    *out++ = kBase64Digits[(group >> 12) & 63];
    *out++ = two ? kBase64Digits[(group >> 6) & 63] : '=';
    *out++ = '=';
  }
  return out;
}

// Copies the replay to the page as base64, a chunk at a time: its text has
// no "<", so nothing in the replay (a player's name, say) can end the script
// element early, and a compressed replay goes in as its bytes.
bool copyBase64(std::istream& replay, std::ostream& page) {
  const std::unique_ptr<unsigned char[]> in(new unsigned char[kReplayChunk]);
  const std::unique_ptr<char[]> out(new char[kViewerPageChunk]);
  for (;;) {
    replay.read(reinterpret_cast<char*>(in.get()), static_cast<std::streamsize>(kReplayChunk));
    const std::size_t got = static_cast<std::size_t>(replay.gcount());
    const char* end = encodeBase64(in.get(), got, out.get());
    if (!writeAll(page, out.get(), static_cast<std::size_t>(end - out.get()))) return false;
    // A short read is the end of the replay, or a failure to read it.
    if (got < kReplayChunk) break;
  }
  return !replay.bad();
}

}  // namespace

bool writeBase64(std::istream& in, std::ostream& out) { return copyBase64(in, out); }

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
         copyBase64(replay, page) && writeAll(page, rest, std::strlen(rest)) &&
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
