// The files of the league's folders on POSIX: O_NOFOLLOW refuses a link as
// the last part of the path, and fstat tells a regular file from the rest.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "league/own_file.h"

namespace league {

namespace {

// Why `path` could not be opened, with `errno` as open() left it.
std::string openError(const std::string& path, const char* verb) {
  // With O_NOFOLLOW, open() fails with ELOOP when the last part of the path is a link.
  if (errno == ELOOP) {
    return path + " is a symbolic link: the league " + verb + " only files of its own there";
  }
  return std::string("cannot ") + verb + " " + path + ": " + std::strerror(errno);
}

// Asks about the open descriptor, not the path, so the answer still holds for the file in hand if
// the path is replaced meanwhile.
bool isRegular(int fd) {
  struct stat facts {};
  return ::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode);
}

}  // namespace

// An fd of -1 means that no file is open; the methods test for it before they use the descriptor.
struct OwnFile::System {
  int fd = -1;
};

// `text` is left alone until the type and size have passed; a failure after that leaves in it what
// was read so far. Once the file is open, each outcome runs on to the single close at the end.
ReadOutcome readOwnFile(const std::string& path, std::uint64_t limit, std::string* text,
                        std::string* error) {
  // O_NONBLOCK: a pipe at the path is refused instead of waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // A missing file is an answer of its own, so `error` stays untouched.
    if (errno == ENOENT) return ReadOutcome::MISSING;
    *error = openError(path, "reads");
    return ReadOutcome::REFUSED;
  }
  struct stat facts {};
  ReadOutcome outcome = ReadOutcome::READ;
  if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    *error = path + " is not a regular file";
    outcome = ReadOutcome::REFUSED;
  } else if (static_cast<std::uint64_t>(facts.st_size) > limit) {
    *error = path + " holds " + std::to_string(facts.st_size) + " bytes, more than the " +
             std::to_string(limit) + " the league reads";
    outcome = ReadOutcome::REFUSED;
  } else {
    text->clear();
    text->reserve(static_cast<std::size_t>(facts.st_size));
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      // A signal came before any byte was read; nothing is lost by asking again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        outcome = ReadOutcome::REFUSED;
        break;
      }
      if (n == 0) break;
      // The size from fstat may be out of date if the file is still being written, so the limit is
      // checked again for each chunk, before it is appended.
      if (text->size() + static_cast<std::size_t>(n) > limit) {
        *error = path + " grew past the " + std::to_string(limit) + " bytes the league reads";
        outcome = ReadOutcome::REFUSED;
        break;
      }
      text->append(chunk, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return outcome;
}

OwnFile::OwnFile() : system_(std::make_unique<System>()) {}

OwnFile::~OwnFile() { close(); }

bool OwnFile::open(const std::string& path, Mode mode, std::string* error) {
  close();
  // O_TRUNC is left out even for REPLACE, because open() would then cut the file before isRegular
  // has seen it. The mode 0644 counts only when the file is made.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK |
                    (mode == Mode::APPEND ? O_APPEND : 0);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    *error = openError(path, "writes");
    return false;
  }
  // Cut only once it is known to be a regular file of the folder.
  if (!isRegular(fd)) {
    *error = path + " is not a regular file";
    ::close(fd);
    return false;
  }
  if (mode == Mode::REPLACE && ::ftruncate(fd, 0) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  // Stored only after the last check, so a failed open leaves the object closed.
  system_->fd = fd;
  return true;
}

bool OwnFile::isOpen() const { return system_->fd >= 0; }

bool OwnFile::write(std::string_view bytes) {
  if (system_->fd < 0) return false;
  // write() may take fewer bytes than it is given: if 4 of 10 are taken, the view moves on to the
  // other 6. A failure midway leaves the first part in the file.
  while (!bytes.empty()) {
    const ssize_t n = ::write(system_->fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool OwnFile::truncate(std::uint64_t size) {
  return system_->fd >= 0 && ::ftruncate(system_->fd, static_cast<off_t>(size)) == 0;
}

bool OwnFile::close() {
  if (system_->fd < 0) return true;
  // The descriptor is forgotten even when close fails, so the destructor does not close a number
  // that may by then belong to another file.
  const bool ok = ::close(system_->fd) == 0;
  system_->fd = -1;
  return ok;
}

bool writeOwnFile(const std::string& path, std::string_view text, std::string* error) {
  OwnFile file;
  if (!file.open(path, OwnFile::Mode::REPLACE, error)) return false;
  // close() is part of the test because some systems report a failed write only then. If write
  // fails, the destructor closes the file.
  if (!file.write(text) || !file.close()) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace league
