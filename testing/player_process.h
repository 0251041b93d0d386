// Runs the built player as a child process and collects what a user sees:
// its standard output and how it ended.
#ifndef KELVANOR_TESTING_PLAYER_PROCESS_H_
#define KELVANOR_TESTING_PLAYER_PROCESS_H_

#include <chrono>
#include <string>
#include <vector>

namespace kelvanor {
namespace testing_support {

struct PlayerRun {
  bool exited = false;  // ended by itself, not killed by a signal or the time-out
  int status = -1;      // exit status when `exited`
  int signal = 0;       // the signal that ended it, if any
  bool timed_out = false;
  std::string output;  // everything it wrote to standard output
};

// Starts `command` (program first) with standard input closed and standard
// error left to the test, and waits at most `time_out` for it to end; a child
// still running then is killed.
PlayerRun runPlayer(const std::vector<std::string>& command, std::chrono::milliseconds time_out);

}  // namespace testing_support
}  // namespace kelvanor

#endif  // KELVANOR_TESTING_PLAYER_PROCESS_H_
