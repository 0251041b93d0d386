// Reading a replay file on POSIX systems: the file is opened without
// blocking and looked at before a byte is read, so that a FIFO, a directory
// or a device named as a replay is refused at once.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "arena/common/file_descriptor.h"
#include "arena/replay/gzip_member.h"
#include "arena/replay/replay_reader.h"

namespace arena {
namespace {

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

bool readRegularFile(const std::string& path, std::uint64_t max_bytes, std::string* bytes,
                     std::string* error) {
  // O_NONBLOCK: opening a FIFO does not wait for a writer. A regular file
  // reads the same with it.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    *error = path + " is " + kindOf(status.st_mode) + ", not a regular file: it is not read";
    return false;
  }
  const std::uint64_t size = status.st_size < 0 ? 0 : static_cast<std::uint64_t>(status.st_size);
  if (size > max_bytes) {
    *error = path + " is " + std::to_string(size) + " bytes, more than a replay may be (" +
             bytesText(max_bytes) + ")";
    return false;
  }
  bytes->assign(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t got = ::read(file.get(), &(*bytes)[done], bytes->size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = "cannot read " + path + ": " + std::strerror(errno);
      return false;
    }
    if (got == 0) break;  // cut short while read: what was there
    done += static_cast<std::size_t>(got);
  }
  // A file that grows while read is taken as it stood at the start.
  bytes->resize(done);
  return true;
}

}  // namespace arena
