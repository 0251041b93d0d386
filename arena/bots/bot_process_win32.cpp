// Player processes on Windows: cmd.exe /c runs the command in a job object
// of its own, which ends every process the bot starts; the child inherits
// exactly two handles, NUL for its input and the log for both outputs.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>

#include "arena/bots/bot_process.h"

namespace arena {
namespace {

// How long end() waits for the job's processes to be gone.
constexpr DWORD kEndWaitMs = 2000;

std::wstring wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

}  // namespace

// The process, and the job that holds it and everything it starts.
struct BotProcess::System {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  bool terminated = false;  // ended by end() rather than on its own
};

// The output always goes to the log: Windows gives the arena no pipe that it
// could wait on with its sockets.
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
  const std::string& command = start.command;
  const std::string& log_path = start.log_path;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE log =
      ::CreateFileW(wide(log_path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inheritable, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  const HANDLE nothing = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inheritable, OPEN_EXISTING, 0, nullptr);
  if (nothing == INVALID_HANDLE_VALUE) {
    ::CloseHandle(log);
    return;
  }
  system_->job = ::CreateJobObjectW(nullptr, nullptr);
  if (system_->job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Should the arena itself die, closing its last handle ends the job.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(system_->job, JobObjectExtendedLimitInformation, &limits,
                              sizeof limits);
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
  std::wstring line = L"cmd.exe /c " + wide(command);
  PROCESS_INFORMATION started{};
  const DWORD flags =
      CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const BOOL ok = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                   nullptr, &startup.StartupInfo, &started);
  if (listed) ::DeleteProcThreadAttributeList(list);
  ::CloseHandle(log);
  ::CloseHandle(nothing);
  if (!ok) return;
  if (system_->job != nullptr) ::AssignProcessToJobObject(system_->job, started.hProcess);
  ::ResumeThread(started.hThread);
  ::CloseHandle(started.hThread);
  system_->process = started.hProcess;
  pid_ = static_cast<int>(started.dwProcessId);
}

int BotProcess::takeOutput() { return -1; }

BotProcess::~BotProcess() {
  end();
  if (system_ && system_->process != nullptr) ::CloseHandle(system_->process);
  if (system_ && system_->job != nullptr) ::CloseHandle(system_->job);
}

bool BotProcess::poll() {
  if (pid_ <= 0 || ended_) return true;
  if (::WaitForSingleObject(system_->process, 0) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  if (::GetExitCodeProcess(system_->process, &code)) exit_code_ = static_cast<int>(code);
  ended_ = true;
  return true;
}

// The job is ended at once by end(): there is nothing to ask first.
void BotProcess::askToEnd() {}

void BotProcess::end() {
  if (pid_ <= 0 || reaped_) return;
  reaped_ = true;
  const bool running = !poll();
  // What cmd.exe left behind is in the job too: all of it goes.
  if (system_->job != nullptr) {
    ::TerminateJobObject(system_->job, 1);
  } else if (running) {
    ::TerminateProcess(system_->process, 1);
  }
  if (running) {
    system_->terminated = true;
    ::WaitForSingleObject(system_->process, kEndWaitMs);
    poll();
  }
}

std::string BotProcess::outcome() const {
  if (pid_ <= 0) return "not started";
  if (!ended_) return "running";
  if (system_->terminated) return "terminated";
  if (exit_code_ >= 0) return "exit " + std::to_string(exit_code_);
  return "ended";
}

BotStop BotProcess::stop() const { return BotStop::NONE; }

std::string BotProcess::verdict() const { return verdictText(stop(), limits_, 0); }

}  // namespace arena
