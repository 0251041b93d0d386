// Reading a replay file on Windows: only a regular file is opened, and one
// larger than the bound is refused before it is read.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "arena/replay/gzip_member.h"
#include "arena/replay/replay_reader.h"

namespace arena {

// Checks the path's type and size before opening it, then reads at most the measured size into
// *bytes; each refusal returns false with a reason in *error and leaves *bytes untouched until the
// read itself.
bool readRegularFile(const std::string& path, std::uint64_t max_bytes, std::string* bytes,
                     std::string* error) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    *error = "cannot open " + path + (ec ? ": " + ec.message() : std::string());
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    *error = path + " is not a regular file: it is not read";
    return false;
  }
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    *error = "cannot read " + path + ": " + ec.message();
    return false;
  }
  // A file of exactly max_bytes still passes.
  if (size > max_bytes) {
    *error = path + " is " + std::to_string(size) + " bytes, more than a replay may be (" +
             bytesText(max_bytes) + ")";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  bytes->assign(static_cast<std::size_t>(size), '\0');
  in.read(&(*bytes)[0], static_cast<std::streamsize>(size));
  // A short read sets eofbit and failbit but not badbit, so a file that shrank after it was
  // measured is not an error here.
  if (in.bad()) {
    *error = "cannot read " + path;
    return false;
  }
  // Drops the unread zero padding: 100 bytes measured but 60 read leaves 60.
  bytes->resize(static_cast<std::size_t>(in.gcount()));
  return true;
}

}  // namespace arena
