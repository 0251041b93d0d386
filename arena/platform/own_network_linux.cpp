#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "arena/platform/own_network.h"

namespace arena {

namespace {

// Writes `text` to the file at `path` in one write, as /proc's id maps want.
bool writeFile(const char* path, const std::string& text, std::string* why) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return false;
  }
  const ssize_t wrote = ::write(fd, text.data(), text.size());
  const int error = errno;
  ::close(fd);
  if (wrote != static_cast<ssize_t>(text.size())) {
    *why = std::string("cannot write ") + path + ": " + std::strerror(error);
    return false;
  }
  return true;
}

// Brings up the loopback device of the network the process is in.
bool loopbackUp(std::string* why) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = std::string("no socket to bring up the loopback device: ") + std::strerror(errno);
    return false;
  }
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  if (!ok) *why = std::string("cannot bring up the loopback device: ") + std::strerror(errno);
  ::close(fd);
  return ok;
}

// True when what the system refuses is the namespace itself, as it always
// will here; false for a failure of the moment (no memory, a limit reached).
bool refusedBySystem(int error) { return error == EPERM || error == EINVAL || error == ENOSYS; }

}  // namespace

OwnNetwork enterOwnNetwork(std::string* why) {
  if (::unshare(CLONE_NEWNET) != 0) {
    const int error = errno;
    if (error != EPERM) {
      *why = std::string("no network of its own: ") + std::strerror(error);
      return refusedBySystem(error) ? OwnNetwork::REFUSED : OwnNetwork::FAILED;
    }
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      const int user_error = errno;
      *why = std::string("no network of its own (") + std::strerror(user_error) + ")";
      if (user_error == EPERM) *why += ": it needs root or user namespaces";
      return refusedBySystem(user_error) ? OwnNetwork::REFUSED : OwnNetwork::FAILED;
    }
    const std::string uid_map = std::to_string(uid) + " " + std::to_string(uid) + " 1\n";
    const std::string gid_map = std::to_string(gid) + " " + std::to_string(gid) + " 1\n";
    if (!writeFile("/proc/self/setgroups", "deny", why) ||
        !writeFile("/proc/self/uid_map", uid_map, why) ||
        !writeFile("/proc/self/gid_map", gid_map, why)) {
      return OwnNetwork::FAILED;
    }
  }
  return loopbackUp(why) ? OwnNetwork::ENTERED : OwnNetwork::FAILED;
}

}  // namespace arena
