// What the arena asks of a Windows system: the peer lookup reads the
// system's tables of connections and processes.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <io.h>
#include <iphlpapi.h>
#include <tlhelp32.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <vector>

#include "arena/platform/system.h"

namespace arena {
namespace {

double milliseconds(const FILETIME& time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return static_cast<double>(value.QuadPart) / 1e4;  // 100 ns units
}

// The parent of every process running now.
std::map<DWORD, DWORD> parents() {
  std::map<DWORD, DWORD> parent_of;
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return parent_of;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    parent_of[entry.th32ProcessID] = entry.th32ParentProcessID;
  }
  ::CloseHandle(snapshot);
  return parent_of;
}

// The process that owns the IPv4 connection whose local end is `local` and
// remote end `remote`, from the system's table of connections; 0 if none.
DWORD ownerOf(const sockaddr_in& local, const sockaddr_in& remote) {
  ULONG size = 0;
  ::GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
  std::vector<unsigned char> buffer(size + 4096);
  size = static_cast<ULONG>(buffer.size());
  if (::GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS,
                            0) != NO_ERROR) {
    return 0;
  }
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table->table[i];
    if (row.dwLocalAddr == local.sin_addr.s_addr &&
        static_cast<u_short>(row.dwLocalPort) == local.sin_port &&
        row.dwRemoteAddr == remote.sin_addr.s_addr &&
        static_cast<u_short>(row.dwRemotePort) == remote.sin_port) {
      return row.dwOwningPid;
    }
  }
  return 0;
}

// The process at the other end of a connected IPv4 socket, or 0.
DWORD peerProcess(SocketHandle socket) {
  sockaddr_in ours{}, theirs{};
  int ours_size = sizeof ours, theirs_size = sizeof theirs;
  const SOCKET handle = static_cast<SOCKET>(socket);
  if (::getsockname(handle, reinterpret_cast<sockaddr*>(&ours), &ours_size) != 0 ||
      ::getpeername(handle, reinterpret_cast<sockaddr*>(&theirs), &theirs_size) != 0 ||
      ours.sin_family != AF_INET) {
    return 0;
  }
  return ownerOf(theirs, ours);  // the peer's local end is our remote one
}

}  // namespace

// The connection table names the owner at once, so `likely` is not needed.
std::vector<int> peerLineage(SocketHandle socket, const std::vector<int>& /*likely*/) {
  std::vector<int> lineage;
  DWORD pid = peerProcess(socket);
  if (pid == 0) return lineage;
  const std::map<DWORD, DWORD> parent_of = parents();
  for (int step = 0; step < 64 && pid != 0; ++step) {
    lineage.push_back(static_cast<int>(pid));
    const auto it = parent_of.find(pid);
    if (it == parent_of.end()) break;
    pid = it->second;
  }
  return lineage;
}

void keepFromChildren(SocketHandle socket) {
  ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

CpuTimes arenaCpuTimes() {
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    return {0, 0};
  }
  return {milliseconds(user), milliseconds(kernel)};
}

bool outputIsTerminal() { return ::_isatty(::_fileno(stdout)) != 0; }

// Ctrl-C and Ctrl-Break; the C library turns the console's events into them.
std::vector<int> interruptSignals() { return {SIGINT, SIGTERM, SIGBREAK}; }

}  // namespace arena
