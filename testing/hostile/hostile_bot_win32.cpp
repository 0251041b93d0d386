// A bot that attacks what the arena gives it, for the tests of the Windows
// arena's bot limits:
//
//   hostile_bot MODE [PLAYER ARGS...]
//
// It starts PLAYER (with its own output and input) so that the bot still
// plays, and does MODE beside it:
//   memory     allocates and touches 16 MiB at a time until refused, or
//              until it holds kMemoryCap (the tests' machine is not put at
//              risk where no limit holds it)
//   processes  starts copies of itself that sleep, until refused or
//              kProcessCap of them run
//   spin       spins on every core
//   flood      writes a drawing, then numbered lines to its output without
//              end
//   sleep      sleeps (what the copies of `processes` do)
//   job        prints what its own job object shows of its limits and its
//              working directory, and ends
// When refused, it says so on its output, ends PLAYER and exits with 3
// (memory) or 4 (processes); else it runs until PLAYER ends, or for ever
// where there is no PLAYER.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr SIZE_T kChunk = SIZE_T{16} << 20;
constexpr SIZE_T kMemoryCap = SIZE_T{256} << 20;
constexpr int kProcessCap = 32;

HANDLE player = nullptr;

void say(const std::string& text) {
  const std::string line = text + "\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
}

[[noreturn]] void refused(const std::string& text, int status) {
  say(text);
  if (player != nullptr) ::TerminateProcess(player, 1);
  ::ExitProcess(static_cast<UINT>(status));
}

// Starts `line` with this program's own standard handles.
HANDLE startChild(std::wstring line, bool inherit) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit ? TRUE : FALSE, 0, nullptr,
                        nullptr, &startup, &started)) {
    return nullptr;
  }
  ::CloseHandle(started.hThread);
  return started.hProcess;
}

DWORD WINAPI allocate(void*) {
  SIZE_T held = 0;
  while (held < kMemoryCap) {
    void* chunk = ::VirtualAlloc(nullptr, kChunk, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (chunk == nullptr) {
      refused("hostile: memory refused after " + std::to_string(held >> 20) + " MiB", 3);
    }
    std::memset(chunk, 1, kChunk);
    held += kChunk;
  }
  say("hostile: holding " + std::to_string(held >> 20) + " MiB");
  return 0;
}

DWORD WINAPI startCopies(void*) {
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  int running = 0;
  while (running < kProcessCap) {
    if (startChild(L"\"" + std::wstring(self) + L"\" sleep", false) == nullptr) {
      refused("hostile: process refused after " + std::to_string(running), 4);
    }
    ++running;
  }
  say("hostile: " + std::to_string(running) + " processes running");
  return 0;
}

DWORD WINAPI spin(void*) {
  for (volatile unsigned long turns = 0;; turns = turns + 1) {
  }
}

DWORD WINAPI flood(void*) {
  // A drawing first, as a bot would draw its aim before it talks.
  say("@draw circle 400 300 50");
  const std::string filler(100, 'x');
  for (unsigned long long line = 0;; ++line) say("flood " + std::to_string(line) + " " + filler);
}

// What the job shows: the flags and values of its limits, and its CPU rate.
int showJob() {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  if (::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits,
                                  sizeof limits, nullptr)) {
    std::printf("limit flags %lu memory %llu processes %lu\n",
                limits.BasicLimitInformation.LimitFlags,
                static_cast<unsigned long long>(limits.JobMemoryLimit),
                limits.BasicLimitInformation.ActiveProcessLimit);
  } else {
    std::printf("limits not shown\n");
  }
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION cpu{};
  if (::QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &cpu, sizeof cpu,
                                  nullptr)) {
    std::printf("cpu flags %lu rate %lu\n", cpu.ControlFlags, cpu.CpuRate);
  } else {
    std::printf("cpu rate not shown\n");
  }
  BOOL in_job = FALSE;
  ::IsProcessInJob(::GetCurrentProcess(), nullptr, &in_job);
  char folder[MAX_PATH] = "";
  ::GetCurrentDirectoryA(MAX_PATH, folder);
  std::printf("in job %d\nfolder %s\n", in_job ? 1 : 0, folder);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"job") return showJob();
  if (mode == L"sleep") {
    ::Sleep(INFINITE);
    return 0;
  }
  // The player's command line: what follows the mode, as it was given.
  std::wstring line;
  for (int arg = 2; arg < argc; ++arg) line += (arg > 2 ? L" " : L"") + std::wstring(argv[arg]);
  if (!line.empty()) player = startChild(line, true);
  LPTHREAD_START_ROUTINE work = nullptr;
  int threads = 1;
  if (mode == L"memory") {
    work = allocate;
  } else if (mode == L"processes") {
    work = startCopies;
  } else if (mode == L"spin") {
    work = spin;
    threads = static_cast<int>(::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
  } else if (mode == L"flood") {
    work = flood;
  } else {
    say("hostile: unknown mode");
    return 2;
  }
  for (int thread = 0; thread < threads; ++thread) {
    ::CreateThread(nullptr, 0, work, nullptr, 0, nullptr);
  }
  if (work == spin) say("hostile: spinning on " + std::to_string(threads) + " cores");
  if (player == nullptr) ::Sleep(INFINITE);
  ::WaitForSingleObject(player, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(player, &status);
  return static_cast<int>(status);
}
