// Runs the built player as a child process and collects what a user sees:
// its standard output and how it ended, with what it cost.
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
  std::chrono::steady_clock::time_point ended;
  double cpu_ms = 0;    // user and system time
  long max_rss_kb = 0;  // peak resident size, as last seen while it ran
};

class PlayerProcess {
 public:
  // Starts `command` (program first) with standard input from /dev/null and
  // standard error left to the test.
  explicit PlayerProcess(const std::vector<std::string>& command);
  // Kills the process if it is still running.
  ~PlayerProcess();

  PlayerProcess(const PlayerProcess&) = delete;
  PlayerProcess& operator=(const PlayerProcess&) = delete;

  int pid() const { return pid_; }
  // Collects its output until it ends, at most `time_out`; a process still
  // running then is killed.
  PlayerRun wait(std::chrono::milliseconds time_out);

 private:
  int pid_ = -1;
  int out_ = -1;
};

// Starts `command` and waits for it: PlayerProcess(command).wait(time_out).
PlayerRun runPlayer(const std::vector<std::string>& command, std::chrono::milliseconds time_out);

}  // namespace testing_support
}  // namespace kelvanor

#endif  // KELVANOR_TESTING_PLAYER_PROCESS_H_
