// The arena's own sandbox for a bot's program on Linux (5.12 on, for the
// one-call read-only binds): the program kelvanor-sandbox, which BotSandbox
// puts in front of a bot's shell. The bot sees a root of its own made of
// binds, with no pivot_root (which walks every thread of the machine under
// the kernel's mount lock): the system's programs, libraries and /etc less
// its secrets, read-only, nosuid and nodev; the folders its command needs,
// read-only; its own folder, writable; an empty /tmp, /run and /dev/shm, a
// few devices and a read-only /proc of its own. Under an arena run as root
// it runs as an unprivileged user of its own; always with no capability,
// a session keyring of its own and a seccomp filter (sandbox_filter_linux.h)
// that refuses new user namespaces, mounts, keys and the kernel's other
// back doors.
//
// The same program, with --in-place, gives only the ids, the keyring and
// the filter to a program that another sandbox (bwrap) has already put in
// a view of its own.
//
// Single-threaded: the program runs one plan and ends.
#ifndef KELVANOR_ARENA_BOTS_SANDBOX_LINUX_H_
#define KELVANOR_ARENA_BOTS_SANDBOX_LINUX_H_

#include <string>
#include <vector>

namespace arena {

// What runs in the sandbox, and what it may see and write.
struct SandboxPlan {
  bool in_place = false;             // no namespaces or view of its own
  std::string folder;                // the bot's own folder (absolute): its one
                                     // writable place on disk, and its HOME
  std::string working;               // its working directory (absolute)
  std::vector<std::string> readable; // folders and files (absolute) seen read-only
  std::vector<std::string> hidden;   // folders (absolute) seen empty
  long uid = -1;                     // the ids it runs as; -1: the caller's
  long gid = -1;
  std::string argv0;                 // the name the program is given; empty: its path
  std::vector<std::string> command;  // the program (a path) and its words
};

// The plan from the program's words after its own name:
//   --folder DIR --chdir DIR [--see PATH]... [--hide DIR]... [--user UID:GID]
//       [--argv0 NAME] -- PROGRAM [WORD]...
//   --in-place [--user UID:GID] [--argv0 NAME] -- PROGRAM [WORD]...
// False with *error on words that make no plan.
bool parseSandboxWords(const std::vector<std::string>& words, SandboxPlan* plan,
                       std::string* error);

// Runs `plan` and returns what to end with: the program's exit status, or
// 128 + N when signal N ended it; 126 with a line on standard error when
// the sandbox could not be made, 127 when the program could not be run.
// In place it runs the program in this process and returns only when it
// could not.
int runSandboxed(const SandboxPlan& plan);

}  // namespace arena

#endif  // KELVANOR_ARENA_BOTS_SANDBOX_LINUX_H_
