// A descriptor of the system (POSIX), closed when it goes. For the files
// and sockets a function opens for itself.
#ifndef KELVANOR_ARENA_COMMON_FILE_DESCRIPTOR_H_
#define KELVANOR_ARENA_COMMON_FILE_DESCRIPTOR_H_

#include <unistd.h>

namespace arena {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Owns `fd` from now on; the one it held is closed.
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_COMMON_FILE_DESCRIPTOR_H_
