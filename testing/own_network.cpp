// own_network: runs a command in a network of its own, where the loopback
// device is up and nothing else is, so that what the command serves or dials
// on 127.0.0.1:1986 meets no other program's port 1986. The tests that need
// that port run through it (cmake/own_network.cmake), side by side.
//
//   own_network COMMAND [ARG...]   runs COMMAND in a network of its own; the
//                                  exit status is COMMAND's
//   own_network --check            exit status 0 when a network of its own can
//                                  be had here, 1 with the reason otherwise
//
// A network of its own needs root (CAP_SYS_ADMIN) or, for anyone else, user
// namespaces: then the process becomes the owner of a user namespace of its
// own in which it keeps its own user and group ids, and COMMAND runs with no
// privilege beyond the caller's.
//
// KELVANOR_OWN_NETWORK in the environment says what to do when there is no
// network of its own: "on", fail (status 125) rather than run COMMAND in the
// network it was started in; "off", do not try, run COMMAND as it is; unset,
// try, and run COMMAND as it is when the system does not allow it (test
// discovery runs this way, with no port in use). With "off", --check says no.

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kCannotRun = 125;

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

enum class Entered { kYes, kRefused, kFailed };

// Moves the process into a new network namespace with its loopback device
// up: directly when the process may (root), else inside a new user namespace
// that maps the caller's own ids to themselves. kRefused leaves the process
// as it was; kFailed may leave it in a namespace it cannot use.
Entered enterOwnNetwork(std::string* why) {
  if (::unshare(CLONE_NEWNET) != 0) {
    const int error = errno;
    if (error != EPERM) {
      *why = std::string("no network of its own: ") + std::strerror(error);
      return refusedBySystem(error) ? Entered::kRefused : Entered::kFailed;
    }
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      const int user_error = errno;
      *why = std::string("no network of its own (") + std::strerror(user_error) + ")";
      if (user_error == EPERM) *why += ": it needs root or user namespaces";
      return refusedBySystem(user_error) ? Entered::kRefused : Entered::kFailed;
    }
    const std::string uid_map = std::to_string(uid) + " " + std::to_string(uid) + " 1\n";
    const std::string gid_map = std::to_string(gid) + " " + std::to_string(gid) + " 1\n";
    if (!writeFile("/proc/self/setgroups", "deny", why) ||
        !writeFile("/proc/self/uid_map", uid_map, why) ||
        !writeFile("/proc/self/gid_map", gid_map, why)) {
      return Entered::kFailed;
    }
  }
  return loopbackUp(why) ? Entered::kYes : Entered::kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: own_network COMMAND [ARG...] | own_network --check\n");
    return 2;
  }
  const std::string first = argv[1];
  const char* mode_text = std::getenv("KELVANOR_OWN_NETWORK");
  const std::string mode = mode_text != nullptr ? mode_text : "";
  if (mode != "" && mode != "on" && mode != "off") {
    std::fprintf(stderr, "own_network: KELVANOR_OWN_NETWORK is \"%s\" (on, off or unset)\n",
                 mode.c_str());
    return kCannotRun;
  }
  if (first == "--check") {
    if (mode == "off") {
      std::fprintf(stderr, "own_network: KELVANOR_OWN_NETWORK is off\n");
      return 1;
    }
    std::string why;
    if (enterOwnNetwork(&why) == Entered::kYes) return 0;
    std::fprintf(stderr, "own_network: %s\n", why.c_str());
    return 1;
  }
  if (mode != "off") {
    std::string why;
    const Entered entered = enterOwnNetwork(&why);
    if (entered != Entered::kYes) {
      if (mode == "on" || entered == Entered::kFailed) {
        std::fprintf(stderr, "own_network: %s\n", why.c_str());
        return kCannotRun;
      }
    }
  }
  ::execvp(argv[1], argv + 1);
  std::fprintf(stderr, "own_network: cannot run %s: %s\n", argv[1], std::strerror(errno));
  return kCannotRun;
}
