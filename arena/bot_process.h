// A player program that the arena starts, with its standard output and error
// captured into a log file. POSIX only.
#ifndef KELVANOR_ARENA_BOT_PROCESS_H_
#define KELVANOR_ARENA_BOT_PROCESS_H_

#include <string>

namespace arena {

class BotProcess {
 public:
  // Starts `command` through /bin/sh with standard input from /dev/null and
  // both output streams appended to `log_path`. started() tells if it ran.
  BotProcess(const std::string& command, const std::string& log_path);
  // Ends the process if it is still running, and reaps it.
  ~BotProcess();

  BotProcess(const BotProcess&) = delete;
  BotProcess& operator=(const BotProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Reaps the process if it has ended; true once it has.
  bool poll();
  // Ends it now if it still runs (SIGKILL to its group) and reaps it.
  void end();
  // How it ended, for the results: "exit 0", "signal 9", or "running".
  std::string outcome() const;

 private:
  int pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_BOT_PROCESS_H_
