// A player program that the arena starts, with its standard output and error
// captured into a log file or a pipe. A BotProcess owns its program's process
// group and ends all of it; it is used from one thread. One implementation
// file per platform.
#ifndef KELVANOR_ARENA_BOTS_BOT_PROCESS_H_
#define KELVANOR_ARENA_BOTS_BOT_PROCESS_H_

#include <memory>
#include <string>
#include <vector>

#include "arena/bots/bot_limits.h"

namespace arena {

class CgroupTree;

class BotProcess {
 public:
  // Where the program's standard output and error go.
  enum class Output {
    LOG,   // appended to the log file
    PIPE,  // into a pipe whose reading end takeOutput() hands over
  };

  // How to start a bot's program, and what it may use.
  struct Start {
    std::string command;  // run through the shell
    std::string log_path;
    Output output = Output::LOG;
    // Held by the kernel's controls where the platform has them: a cgroup
    // (from `cgroups`) or else the setrlimit floor on Linux, the job
    // object's limits on Windows.
    BotLimits limits;
    // Its working directory, which must exist; empty for the arena's own.
    std::string folder;
    // POSIX: a program and its arguments that run the shell for the bot
    // (the sandbox); "/bin/sh -c COMMAND" follows them. Empty: the shell is
    // run itself.
    std::vector<std::string> wrapper;
    // Linux: the tree the bot's cgroup goes in; null for no cgroup.
    const CgroupTree* cgroups = nullptr;
    int number = 0;  // its place among the bots, which names its cgroup
    // POSIX: how long end() lets the program end once asked, before it is
    // killed.
    int end_grace_ms = 300;
    // "NAME=value" entries over the arena's own environment, which it
    // inherits (bot_environment.h; on Windows set in the arena's own).
    std::vector<std::string> environment;
  };

  // Starts `start.command` through /bin/sh (cmd.exe /c on Windows) in a
  // process group of its own (and a cgroup of its own where `start` gives a
  // tree; a job object on Windows), with standard input from /dev/null,
  // both output streams going where `start.output` says, no other
  // descriptor of the arena, and default signal handling. started() tells
  // if it ran; limitsNote() what of its limits could not be applied.
  explicit BotProcess(const Start& start);
  // The same with no limits, no folder and no wrapper.
  BotProcess(const std::string& command, const std::string& log_path, Output output = Output::LOG);
  // Ends the whole group, as end() does.
  ~BotProcess();

  BotProcess(const BotProcess&) = delete;
  BotProcess& operator=(const BotProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // The reading end of the output pipe, now the caller's to close; -1 when
  // the output goes to the log file, or once taken. POSIX: a descriptor,
  // close-on-exec and non-blocking. Windows: a handle (as HandleToLong gives
  // it) for overlapped reads, which no bot inherits.
  int takeOutput();
  // The shell's process id, which is also the id of the group; -1 if not
  // started. The id stays reserved for this group until end().
  int pid() const { return pid_; }
  // The processes known to be the bot's now: those of its cgroup where it
  // has one (Linux), else the shell alone.
  std::vector<int> processes() const;
  // True once the shell has ended (or never started). Whatever the shell left
  // in its group may still run.
  bool poll();
  // Ends every process of the group, the shell's leftovers too: SIGTERM to the
  // group, a short grace for the shell, then SIGKILL to the group, and reaps
  // the shell. Blocks for at most the grace plus the time the kernel takes to
  // deliver SIGKILL. Later calls do nothing.
  void end();
  // Asks the group to end (SIGTERM, on POSIX) without waiting, so that the
  // grace of a later end() runs from now: ending many bots then costs one
  // grace, not one each. Does nothing on Windows, where end() ends the job at
  // once, or once asked or ended.
  void askToEnd();
  // How the shell ended, for the results: "exit 0", "signal 9", "running",
  // "not started", or "ended" when the system did not say.
  std::string outcome() const;
  // Why its program stopped, once it has: the limit that stopped it, or
  // SIGNAL for a signal the arena did not send. NONE while it runs, when it
  // exited by itself, or when the arena ended it.
  BotStop stop() const;
  // Ends the bot when it has hit a limit that does not end a program by
  // itself: a process refused by the process limit (a fork bomb would
  // otherwise spin in its processes until the game is over). True when it
  // ended it now.
  bool enforceLimits();
  // stop() in a user's words (verdictText), empty for NONE.
  std::string verdict() const;
  // What of the limits asked for is not in force for this bot, and why;
  // empty when all are.
  const std::string& limitsNote() const { return limits_note_; }

 private:
  void start(const Start& start);
  // The signal that ended the shell, or the one it tells by its exit
  // status 128 + N for the command it ran; 0 for neither.
  int shellSignal() const;

  struct System;  // what the platform keeps of the process, if anything
  std::unique_ptr<System> system_;
  int pid_ = -1;
  int output_ = -1;  // the pipe's reading end until taken
  bool ended_ = false;   // the shell's end is known (it may still wait to be reaped)
  bool reaped_ = false;  // end() has run; the group id is free again
  int exit_code_ = -1;
  int end_signal_ = 0;  // the signal that ended the shell, or 0 if it exited
  // The shell had ended before the arena asked it to: a stop is the bot's.
  bool ended_by_itself_ = false;
  BotStop enforced_ = BotStop::NONE;  // a stop enforceLimits() made
  BotLimits limits_;
  std::string limits_note_;
};

// POSIX: the line the shell is given for `command`. A command that names its
// program by a path, with plain words only (no quoting, expansion,
// redirection, list or assignment), is run with exec, so the shell gives its
// place to the program: a process less for every bot, and its end is the
// program's own. Anything else is left as it is.
std::string shellLine(const std::string& command);

}  // namespace arena

#endif  // KELVANOR_ARENA_BOTS_BOT_PROCESS_H_
