// Player processes on Windows: cmd.exe /c runs the command in a job object
// of its own, which ends every process the bot starts and holds the bot's
// limits (its memory, its processes at once, its CPU rate); the child
// inherits exactly two handles, NUL for its input and the log or the output
// pipe for both outputs. The job tells what stopped a bot through an I/O
// completion port of its own.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "arena/bots/bot_job.h"
#include "arena/bots/bot_process.h"

namespace arena {
namespace {

// How long end() waits for the job's processes to be gone.
constexpr DWORD kEndWaitMs = 2000;
// The most messages of the job read at one poll: a bot that starts
// processes without end posts one each, and poll() comes again.
constexpr int kMessagesPerPoll = 4096;
// What the pipe holds before the bot's writes wait for the arena.
constexpr DWORD kPipeBytes = 65536;

std::wstring wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

void addNote(std::string* note, const std::string& text) {
  if (!note->empty()) *note += "; ";
  *note += text;
}

// "memory", "memory and process", "memory, process and CPU".
std::string kindsText(const std::vector<std::string>& kinds) {
  std::string text;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) text += i + 1 == kinds.size() ? " and " : ", ";
    text += kinds[i];
  }
  return text;
}

// Both ends of a pipe for the bot's output: the arena's, which reads with
// overlapped I/O, and the bot's, which it inherits. Anonymous pipes cannot
// be overlapped, so it is a named pipe that only this arena knows the name
// of and that takes one client, itself, at once.
bool makeOutputPipe(HANDLE* read_end, HANDLE* write_end, SECURITY_ATTRIBUTES* inheritable) {
  static std::atomic<unsigned> made{0};
  const std::wstring name = L"\\\\.\\pipe\\kelvanor-bot-" +
                            std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(made++) + L"-" + std::to_wstring(::GetTickCount64());
  *read_end = ::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
      kPipeBytes, 0, nullptr);
  if (*read_end == INVALID_HANDLE_VALUE) return false;
  *write_end = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, inheritable, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (*write_end == INVALID_HANDLE_VALUE) {
    ::CloseHandle(*read_end);
    return false;
  }
  return true;
}

}  // namespace

// The process, the job that holds it and everything it starts, and the port
// the job reports to.
struct BotProcess::System {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  HANDLE port = nullptr;
  bool terminated = false;     // ended by end() rather than on its own
  bool memory_limit = false;   // the job refused it memory
  bool process_limit = false;  // the job refused it a process
  bool empty = false;          // the job's last process has ended

  // Gives the job the limits, noting in `note` those the system refused or
  // does not hold.
  void limit(const BotLimits& limits, std::string* note);
  // Reads what the job has told since the last time.
  void readMessages();
  // Waits until the job's last process has ended, at most `ms`.
  void waitEmpty(DWORD ms);
  void take(DWORD message);
};

void BotProcess::System::limit(const BotLimits& limits, std::string* note) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  // Should the arena itself die, closing its last handle ends the job.
  info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info);
  std::vector<std::string> refused, not_held;
  // One limit at a time, so that a refusal names its limit.
  struct Kind {
    bool wanted;
    DWORD flag;
    const char* name;
  };
  const Kind kinds[] = {{limits.memory_bytes > 0, JOB_OBJECT_LIMIT_JOB_MEMORY, "memory"},
                        {limits.processes > 0, JOB_OBJECT_LIMIT_ACTIVE_PROCESS, "process"}};
  info.JobMemoryLimit = static_cast<SIZE_T>(limits.memory_bytes);
  info.BasicLimitInformation.ActiveProcessLimit = static_cast<DWORD>(limits.processes);
  for (const Kind& kind : kinds) {
    if (!kind.wanted) continue;
    info.BasicLimitInformation.LimitFlags |= kind.flag;
    if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info)) {
      info.BasicLimitInformation.LimitFlags &= ~kind.flag;
      refused.push_back(kind.name);
    }
  }
  // A system may take a limit and hold none of it: what the job shows is
  // what is in force.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION shown{};
  const bool queried = ::QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &shown,
                                                   sizeof shown, nullptr);
  for (const Kind& kind : kinds) {
    if (kind.wanted && (info.BasicLimitInformation.LimitFlags & kind.flag) != 0 &&
        (!queried || (shown.BasicLimitInformation.LimitFlags & kind.flag) == 0)) {
      not_held.push_back(kind.name);
    }
  }
  const int rate =
      jobCpuRate(limits.cpus, static_cast<int>(::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS)));
  if (rate > 0) {
    JOBOBJECT_CPU_RATE_CONTROL_INFORMATION cpu{};
    cpu.ControlFlags = JOB_OBJECT_CPU_RATE_CONTROL_ENABLE | JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP;
    cpu.CpuRate = static_cast<DWORD>(rate);
    JOBOBJECT_CPU_RATE_CONTROL_INFORMATION cpu_shown{};
    if (!::SetInformationJobObject(job, JobObjectCpuRateControlInformation, &cpu, sizeof cpu)) {
      refused.push_back("CPU");
    } else if (!::QueryInformationJobObject(job, JobObjectCpuRateControlInformation, &cpu_shown,
                                            sizeof cpu_shown, nullptr) ||
               (cpu_shown.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) == 0) {
      not_held.push_back("CPU");
    }
  }
  if (!refused.empty()) {
    addNote(note, "the system refused its " + kindsText(refused) +
                      (refused.size() > 1 ? " limits" : " limit"));
  }
  if (!not_held.empty()) {
    addNote(note, "its " + kindsText(not_held) +
                      (not_held.size() > 1 ? " limits are" : " limit is") +
                      " not in force (not shown by its job)");
  }
  if (limits.written_bytes > 0) addNote(note, "Windows has no limit for the bytes it writes");
}

void BotProcess::System::readMessages() {
  if (port == nullptr) return;
  DWORD message = 0;
  ULONG_PTR key = 0;
  LPOVERLAPPED detail = nullptr;
  for (int read = 0;
       read < kMessagesPerPoll && ::GetQueuedCompletionStatus(port, &message, &key, &detail, 0);
       ++read) {
    take(message);
  }
}

void BotProcess::System::waitEmpty(DWORD ms) {
  if (port == nullptr) return;
  const ULONGLONG until = ::GetTickCount64() + ms;
  DWORD message = 0;
  ULONG_PTR key = 0;
  LPOVERLAPPED detail = nullptr;
  for (ULONGLONG now = ::GetTickCount64(); !empty && now < until; now = ::GetTickCount64()) {
    if (!::GetQueuedCompletionStatus(port, &message, &key, &detail,
                                     static_cast<DWORD>(until - now))) {
      return;  // the wait is over, or the port is gone
    }
    take(message);
  }
}

void BotProcess::System::take(DWORD message) {
  if (message == JOB_OBJECT_MSG_JOB_MEMORY_LIMIT ||
      message == JOB_OBJECT_MSG_PROCESS_MEMORY_LIMIT) {
    memory_limit = true;
  } else if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_LIMIT) {
    process_limit = true;
  } else if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
    empty = true;
  }
}

BotProcess::BotProcess(const std::string& command, const std::string& log_path, Output output)
    : system_(std::make_unique<System>()) {
  Start plain;
  plain.command = command;
  plain.log_path = log_path;
  plain.output = output;
  start(plain);
}

BotProcess::BotProcess(const Start& start_with) : system_(std::make_unique<System>()) {
  start(start_with);
}

void BotProcess::start(const Start& start) {
  limits_ = start.limits;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE log = INVALID_HANDLE_VALUE;
  HANDLE read_end = nullptr;
  if (start.output == Output::PIPE) {
    if (!makeOutputPipe(&read_end, &log, &inheritable)) return;
  } else {
    log = ::CreateFileW(wide(start.log_path).c_str(), FILE_APPEND_DATA,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return;
  }
  const HANDLE nothing = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inheritable, OPEN_EXISTING, 0, nullptr);
  if (nothing == INVALID_HANDLE_VALUE) {
    ::CloseHandle(log);
    if (read_end != nullptr) ::CloseHandle(read_end);
    return;
  }
  system_->job = ::CreateJobObjectW(nullptr, nullptr);
  if (system_->job != nullptr) {
    system_->port = ::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (system_->port != nullptr) {
      JOBOBJECT_ASSOCIATE_COMPLETION_PORT reports{};
      reports.CompletionKey = system_->job;
      reports.CompletionPort = system_->port;
      ::SetInformationJobObject(system_->job, JobObjectAssociateCompletionPortInformation, &reports,
                                sizeof reports);
    }
    system_->limit(start.limits, &limits_note_);
  } else if (start.limits.memory_bytes > 0 || start.limits.processes > 0 || start.limits.cpus > 0) {
    limits_note_ = "no job object of its own, so no limits";
  }

  // Only these two handles go to the child, whatever else is inheritable.
  HANDLE inherited[2] = {nothing, log};
  SIZE_T attributes_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attributes_size);
  std::vector<unsigned char> attributes(attributes_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  const bool listed = ::InitializeProcThreadAttributeList(list, 1, 0, &attributes_size) &&
                      ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  inherited, sizeof inherited, nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nothing;
  startup.StartupInfo.hStdOutput = log;
  startup.StartupInfo.hStdError = log;
  startup.lpAttributeList = listed ? list : nullptr;
  // Its entries go into the arena's own environment, which the program
  // inherits: the arena gives every bot of a game the same.
  for (const std::string& entry : start.environment) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    ::SetEnvironmentVariableW(wide(entry.substr(0, equals)).c_str(),
                              wide(entry.substr(equals + 1)).c_str());
  }
  std::wstring line = L"cmd.exe /c " + wide(start.command);
  const std::wstring folder = wide(start.folder);
  PROCESS_INFORMATION started{};
  const DWORD flags =
      CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const BOOL ok =
      ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &started);
  if (listed) ::DeleteProcThreadAttributeList(list);
  ::CloseHandle(log);
  ::CloseHandle(nothing);
  if (!ok) {
    if (read_end != nullptr) ::CloseHandle(read_end);
    return;
  }
  if (system_->job != nullptr) ::AssignProcessToJobObject(system_->job, started.hProcess);
  ::ResumeThread(started.hThread);
  ::CloseHandle(started.hThread);
  system_->process = started.hProcess;
  pid_ = static_cast<int>(started.dwProcessId);
  // A kernel handle's value fits in 32 bits (the system keeps it so for
  // 32-bit programs), so the int of takeOutput() holds it.
  if (read_end != nullptr) output_ = ::HandleToLong(read_end);
}

int BotProcess::takeOutput() {
  const int taken = output_;
  output_ = -1;
  return taken;
}

BotProcess::~BotProcess() {
  end();
  if (output_ >= 0) ::CloseHandle(::LongToHandle(output_));
  if (system_ && system_->process != nullptr) ::CloseHandle(system_->process);
  if (system_ && system_->job != nullptr) ::CloseHandle(system_->job);
  if (system_ && system_->port != nullptr) ::CloseHandle(system_->port);
}

bool BotProcess::poll() {
  if (pid_ <= 0) return true;
  system_->readMessages();
  if (ended_) return true;
  if (::WaitForSingleObject(system_->process, 0) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  if (::GetExitCodeProcess(system_->process, &code)) exit_code_ = static_cast<int>(code);
  ended_ = true;
  // What the job told of its last moments comes before its end is judged.
  system_->readMessages();
  return true;
}

// The job is ended at once by end(): there is nothing to ask first.
void BotProcess::askToEnd() {}

void BotProcess::end() {
  if (pid_ <= 0 || reaped_) return;
  const bool running = !poll();
  // Ended before the arena ended it: whatever stopped it was not the arena.
  ended_by_itself_ = !running;
  reaped_ = true;
  // What cmd.exe left behind is in the job too: all of it goes.
  if (system_->job != nullptr) {
    ::TerminateJobObject(system_->job, 1);
  } else if (running) {
    ::TerminateProcess(system_->process, 1);
  }
  const ULONGLONG began = ::GetTickCount64();
  if (running) {
    system_->terminated = true;
    ::WaitForSingleObject(system_->process, kEndWaitMs);
    poll();
  }
  // The job's other processes end a moment after it is ended: once the job
  // says that its last one has, none of the bot is left.
  const ULONGLONG waited = ::GetTickCount64() - began;
  if (waited < kEndWaitMs) system_->waitEmpty(static_cast<DWORD>(kEndWaitMs - waited));
}

std::string BotProcess::outcome() const {
  if (pid_ <= 0) return "not started";
  if (!ended_) return "running";
  if (system_->terminated) return "terminated";
  if (exit_code_ >= 0) return "exit " + std::to_string(exit_code_);
  return "ended";
}

// A CPU rate throttles and never ends a bot, so no stop is the CPU's here.
BotStop BotProcess::stop() const {
  if (enforced_ != BotStop::NONE) return enforced_;
  if (pid_ <= 0 || !ended_) return BotStop::NONE;
  if (!ended_by_itself_ && reaped_) return BotStop::NONE;
  if (system_->memory_limit) return BotStop::MEMORY;
  if (system_->process_limit) return BotStop::PROCESSES;
  return BotStop::NONE;
}

std::string BotProcess::verdict() const { return verdictText(stop(), limits_, 0); }

std::vector<int> BotProcess::processes() const {
  if (pid_ <= 0) return {};
  return {pid_};
}

// The job refuses a process past its limit, and a bot that tries again and
// again (a fork bomb) would spin in what it has until the game is over: it
// is ended, as on Linux.
bool BotProcess::enforceLimits() {
  if (pid_ <= 0 || reaped_ || enforced_ != BotStop::NONE || system_->job == nullptr) return false;
  system_->readMessages();
  if (!system_->process_limit) return false;
  enforced_ = BotStop::PROCESSES;
  system_->terminated = true;
  ::TerminateJobObject(system_->job, 1);
  return true;
}

// Windows has no signals: an exit code is only that.
int BotProcess::shellSignal() const { return 0; }

}  // namespace arena
