/*
 * Guards a results directory with a flock on its league.lock, and makes or empties folders that
 * must not be links. What keeps a second league out is the kernel's lock on the open file; the
 * process id written inside, once the lock is held, only words the message for whoever is refused.
 * Failures come back as false with a sentence in `error`, which is written through without a null
 * check.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "league/results_dir.h"

namespace league {

namespace {

// A process id with its line end, as the lock file holds it.
constexpr std::size_t kLockTextBytes = 32;

// Gives an empty string when the file is empty, cannot be read or does not start with a positive
// number; take() then words its message without an id.
std::string holderOf(int fd) {
  char text[kLockTextBytes] = {};
  // One byte less than the buffer, so that a zero is left to end the text for strtol.
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return "";
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  if (end == text || pid <= 0) return "";
  return std::to_string(pid);
}

}  // namespace

// Closing drops only this process's hold: a forked game shares the open file, and the flock lasts
// until its copy is closed too.
ResultsLock::~ResultsLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool ResultsLock::take(const std::string& dir, std::string* error) {
  const std::string path = dir + "/league.lock";
  // A link at this name fails with ELOOP instead of having its target locked, and O_NONBLOCK keeps
  // a special file there from stalling the open.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  struct stat facts {};
  if (fd < 0 || ::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    *error = fd < 0 && errno == ELOOP
                 ? path + " is a symbolic link: the league locks only a file of its own"
             : fd < 0 ? "cannot lock " + dir + ": " + std::strerror(errno)
                      : path + " is not a regular file";
    if (fd >= 0) ::close(fd);
    return false;
  }
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const bool busy = errno == EWOULDBLOCK;
    // Copied before holderOf and close, which may change errno.
    const std::string reason = std::strerror(errno);
    const std::string holder = busy ? holderOf(fd) : "";
    ::close(fd);
    if (!busy) {
      *error = "cannot lock " + dir + ": " + reason;
    } else if (holder.empty()) {
      *error = dir + " is in use by another league";
    } else if (::kill(std::atoi(holder.c_str()), 0) != 0 && errno == ESRCH) {
      // The league has died and its games, which hold the lock too, are
      // ending with it.
      *error = dir + " is in use by the games of league process " + holder +
               ", which has ended; they end within a second";
    } else {
      *error = dir + " is in use by league process " + holder;
    }
    return false;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Emptied first: "123\n" written over "45678\n" would leave "123\n8\n".
  if (::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  // A lock this object held before is given up only once the new one is held and its id written.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return true;
}

bool makeOwnFolder(const std::string& path, std::string* error) {
  // mkdir makes nothing through a link at `path`; what is there is looked
  // at without following one.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    *error = "cannot make " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat facts {};
  if (::lstat(path.c_str(), &facts) != 0) {
    *error = "cannot make " + path + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISLNK(facts.st_mode)) {
    *error = path + " is a symbolic link: the league writes only folders of its own there";
    return false;
  }
  if (!S_ISDIR(facts.st_mode)) {
    *error = path + " is not a folder";
    return false;
  }
  return true;
}

bool clearOwnFolder(const std::string& path, std::string* error) {
  // Comes first because directory_iterator would follow a link at `path`.
  if (!makeOwnFolder(path, error)) return false;
  namespace fs = std::filesystem;
  std::error_code fs_error;
  for (fs::directory_iterator entry(path, fs_error), end; !fs_error && entry != end;
       entry.increment(fs_error)) {
    // remove_all takes a link away itself, and follows none inside a folder.
    fs::remove_all(entry->path(), fs_error);
  }
  if (fs_error) {
    *error = "cannot empty " + path + ": " + fs_error.message();
    return false;
  }
  return true;
}

}  // namespace league
