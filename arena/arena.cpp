// The arena: a local game server for kelvanor players.

#include <iostream>
#include <string>

#include "arena/arena_server.h"
#include "arena/options.h"
#include "kelvanor_version.h"

// Exit status 2 means the options could not be parsed, 1 that the server could not listen, and 0
// that help or the version was printed to standard output; otherwise the status is the one run()
// returns.
int main(int argc, char** argv) {
  arena::Options options;
  std::string error;
  if (!arena::parseOptions(argc, argv, &options, &error)) {
    std::cerr << "arena: " << error << "\n" << arena::usage();
    return 2;
  }
  if (options.help) {
    std::cout << arena::usage();
    return 0;
  }
  if (options.version) {
    std::cout << "arena " << KELVANOR_VERSION << "\n";
    return 0;
  }
  arena::ArenaServer server(options, std::cout, std::cerr);
  if (!server.listen(&error)) {
    std::cerr << "arena: " << error << "\n";
    return 1;
  }
  return server.run();
}
