// The arena's own sandbox for a bot's program on Linux (5.12 on, for the
// one-call read-only tree): the program kelvanor-sandbox, which BotSandbox
// puts in front of a bot's shell. It gives the bot what bwrap gives it
// (see bot_sandbox.h) with a few takes of the kernel's mount lock and no
// new root: the system's own tree, made read-only, nosuid and nodev in one
// call, with a /tmp, a /dev/shm and a /proc of its own over it. A machine
// of hundreds of games starts its bots many times faster so.
//
// Single-threaded: the program runs one plan and ends.
#ifndef KELVANOR_ARENA_BOTS_SANDBOX_LINUX_H_
#define KELVANOR_ARENA_BOTS_SANDBOX_LINUX_H_

#include <string>
#include <vector>

namespace arena {

// What runs in the sandbox, and what it may see and write.
struct SandboxPlan {
  std::string folder;                // the bot's own folder (absolute): its one
                                     // writable place on disk, and its HOME
  std::string working;               // its working directory (absolute)
  std::vector<std::string> hidden;   // folders (absolute) seen empty
  std::string argv0;                 // the name the program is given; empty: its path
  std::vector<std::string> command;  // the program (a path) and its words
};

// The plan from the program's words after its own name:
//   --folder DIR --chdir DIR [--hide DIR]... [--argv0 NAME] -- PROGRAM [WORD]...
// False with *error on words that make no plan.
bool parseSandboxWords(const std::vector<std::string>& words, SandboxPlan* plan,
                       std::string* error);

// Runs `plan` and returns what to end with: the program's exit status, or
// 128 + N when signal N ended it; 126 with a line on standard error when
// the sandbox could not be made, 127 when the program could not be run.
int runSandboxed(const SandboxPlan& plan);

}  // namespace arena

#endif  // KELVANOR_ARENA_BOTS_SANDBOX_LINUX_H_
