// The arena: a local game server for kelvanor players, `arena dump`, a
// replay's ticks as JSON lines (replay_dump.h), and `arena compare`, where
// two replays part (replay_compare_command.h). Whatever goes wrong ends it
// with a message and an exit status, never an abort: 2 for a flag or a file
// it refuses, 1 when no game could be played (ArenaServer::run).

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "arena/replay/replay_compare_command.h"
#include "arena/replay/replay_dump.h"
#include "arena/server/arena_server.h"
#include "arena/server/options.h"
#include "arena/server/play_network.h"
#include "kelvanor_version.h"

namespace {

int runArena(int argc, char** argv) {
  // "arena dump REPLAY ..." reads a replay, "arena compare A B" two; any
  // other command line plays.
  if (argc > 1 && std::string(argv[1]) == "dump") {
    return arena::runDump(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
  }
  if (argc > 1 && std::string(argv[1]) == "compare") {
    return arena::runCompare(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
  }
  arena::Options options;
  std::string error;
  if (!arena::parseOptions(argc, argv, &options, &error)) {
    std::cerr << "arena: " << error << "; see arena --help" << std::endl;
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
  options.bots_must_join = true;
  // Before the server is made, while the arena has one thread.
  if (!arena::enterPlayNetwork(options, std::cout, &error)) {
    std::cerr << "arena: " << error << std::endl;
    return 1;
  }
  arena::ArenaServer server(options, std::cout, std::cerr);
  if (!server.listen(&error)) {
    std::cerr << "arena: " << error << "\n";
    return 1;
  }
  // The live view's port is asked for on the command line, as a flag's value.
  if (!server.listenLive(&error)) {
    std::cerr << "arena: " << error << "\n";
    return 2;
  }
  return server.run();
}

}  // namespace

int main(int argc, char** argv) {
  // An exception that gets this far (memory that could not be had, a file
  // that failed under a stream) ends the arena as a game that could not be
  // played, with what it says.
  try {
    return runArena(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "arena: " << e.what() << std::endl;
    return 1;
  } catch (...) {
    std::cerr << "arena: stopped by an unknown exception" << std::endl;
    return 1;
  }
}
