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
// namespaces (arena/platform/own_network.h): then COMMAND runs with no
// privilege beyond the caller's.
//
// KELVANOR_OWN_NETWORK in the environment says what to do when there is no
// network of its own: "on", fail (status 125) rather than run COMMAND in the
// network it was started in; "off", do not try, run COMMAND as it is; unset,
// try, and run COMMAND as it is when the system does not allow it (test
// discovery runs this way, with no port in use). With "off", --check says no.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arena/platform/own_network.h"

namespace {

constexpr int kCannotRun = 125;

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
    if (arena::enterOwnNetwork(&why) == arena::OwnNetwork::ENTERED) return 0;
    std::fprintf(stderr, "own_network: %s\n", why.c_str());
    return 1;
  }
  if (mode != "off") {
    std::string why;
    const arena::OwnNetwork entered = arena::enterOwnNetwork(&why);
    if (entered != arena::OwnNetwork::ENTERED) {
      if (mode == "on" || entered == arena::OwnNetwork::FAILED) {
        std::fprintf(stderr, "own_network: %s\n", why.c_str());
        return kCannotRun;
      }
    }
  }
  ::execvp(argv[1], argv + 1);
  std::fprintf(stderr, "own_network: cannot run %s: %s\n", argv[1], std::strerror(errno));
  return kCannotRun;
}
