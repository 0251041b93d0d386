// The files of the league's folders on Windows, through the standard library:
// the path is looked at without following a link before it is opened.

#include <cstdio>
#include <filesystem>

#include "league/own_file.h"

namespace league {

namespace {

namespace fs = std::filesystem;

// False with `error` set when something other than a regular file is at
// `path`; `missing` tells whether nothing is.
bool checkPath(const std::string& path, const char* verb, bool* missing, std::string* error) {
  // Filled in place of an exception. It may also be set when nothing is at the path, which is why
  // `missing` is decided before it is looked at.
  std::error_code fs_error;
  // symlink_status describes a link itself, where status would describe its target and a link to a
  // regular file would pass.
  const fs::file_status status = fs::symlink_status(fs::u8path(path), fs_error);
  *missing = status.type() == fs::file_type::not_found;
  if (*missing) return true;
  if (fs::is_symlink(status)) {
    *error = path + " is a symbolic link: the league " + verb + " only files of its own there";
    return false;
  }
  if (fs_error || !fs::is_regular_file(status)) {
    *error = path + " is not a regular file";
    return false;
  }
  return true;
}

}  // namespace

struct OwnFile::System {
  std::FILE* file = nullptr;
  // Kept for truncate, which resizes the file by its path.
  std::string path;
};

// Asks for no size beforehand but counts the bytes as they come: with a limit of 12, a file of 12
// is read and one of 13 is refused. A refusal during reading leaves the earlier chunks in `text`.
ReadOutcome readOwnFile(const std::string& path, std::uint64_t limit, std::string* text,
                        std::string* error) {
  bool missing = false;
  if (!checkPath(path, "reads", &missing, error)) return ReadOutcome::REFUSED;
  if (missing) return ReadOutcome::MISSING;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot read " + path;
    return ReadOutcome::REFUSED;
  }
  text->clear();
  ReadOutcome outcome = ReadOutcome::READ;
  char chunk[65536];
  // fread gives 0 both at the end of the file and on an error, so the loop ends alike for both and
  // ferror tells them apart afterwards.
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    if (text->size() + n > limit) {
      *error = path + " holds more than the " + std::to_string(limit) + " bytes the league reads";
      outcome = ReadOutcome::REFUSED;
      break;
    }
    text->append(chunk, n);
  }
  // Asked only while the outcome is READ, so that a message about the limit is not replaced.
  if (outcome == ReadOutcome::READ && std::ferror(file)) {
    *error = "cannot read " + path;
    outcome = ReadOutcome::REFUSED;
  }
  std::fclose(file);
  return outcome;
}

OwnFile::OwnFile() : system_(std::make_unique<System>()) {}

OwnFile::~OwnFile() { close(); }

bool OwnFile::open(const std::string& path, Mode mode, std::string* error) {
  close();
  bool missing = false;
  // Must come before fopen, since "wb" cuts the file as it opens it. `missing` is not used further
  // because both modes make a missing file.
  if (!checkPath(path, "writes", &missing, error)) return false;
  system_->file = std::fopen(path.c_str(), mode == Mode::APPEND ? "ab" : "wb");
  if (system_->file == nullptr) {
    *error = "cannot write " + path;
    return false;
  }
  system_->path = path;
  return true;
}

bool OwnFile::isOpen() const { return system_->file != nullptr; }

bool OwnFile::write(std::string_view bytes) {
  if (system_->file == nullptr) return false;
  // Flushed on each call, so that a failure to hand the bytes to the system is reported by the
  // write that caused it.
  return std::fwrite(bytes.data(), 1, bytes.size(), system_->file) == bytes.size() &&
         std::fflush(system_->file) == 0;
}

bool OwnFile::truncate(std::uint64_t size) {
  // Bytes still in the stream's buffer would otherwise be written after the cut.
  if (system_->file == nullptr || std::fflush(system_->file) != 0) return false;
  std::error_code fs_error;
  fs::resize_file(fs::u8path(system_->path), size, fs_error);
  return !fs_error;
}

bool OwnFile::close() {
  if (system_->file == nullptr) return true;
  const bool ok = std::fclose(system_->file) == 0;
  // Cleared even when fclose fails, because the stream may not be used again after that call.
  system_->file = nullptr;
  return ok;
}

bool writeOwnFile(const std::string& path, std::string_view text, std::string* error) {
  OwnFile file;
  if (!file.open(path, OwnFile::Mode::REPLACE, error)) return false;
  // When write fails, close() is not reached here and the destructor closes the file.
  if (!file.write(text) || !file.close()) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace league
