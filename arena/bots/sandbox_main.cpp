// kelvanor-sandbox: runs one bot's program in the arena's own sandbox
// (arena/bots/sandbox_linux.h says what it gives).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "arena/bots/sandbox_linux.h"

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  arena::SandboxPlan plan;
  std::string error;
  if (!arena::parseSandboxWords(words, &plan, &error)) {
    std::fprintf(stderr,
                 "kelvanor-sandbox: %s\n"
                 "usage: kelvanor-sandbox --folder DIR --chdir DIR [--see PATH]... "
                 "[--hide DIR]... [--user UID:GID] [--argv0 NAME] -- PROGRAM [WORD]...\n"
                 "       kelvanor-sandbox --in-place [--user UID:GID] [--argv0 NAME] -- "
                 "PROGRAM [WORD]...\n",
                 error.c_str());
    return 2;
  }
  // Ended at once, with nothing of a normal exit run: once the namespaces
  // are made, this process's /proc is the sandbox's, where it is not, and
  // a process it starts is the first of the new process namespace. What
  // looks at the process on its way out (a sanitized build's leak checker)
  // would fail or wait on that. Standard error is written unbuffered.
  std::_Exit(arena::runSandboxed(plan));
}
