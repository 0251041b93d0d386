// What the arena asks of a Linux system: the peer lookup asks the kernel's
// socket diagnostics and reads /proc.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arena/common/file_descriptor.h"
#include "arena/platform/system.h"

namespace arena {
namespace {

// The peer lookup gives up after reading this many descriptor links, about
// 150 ms of work.
constexpr long kMaxDescriptorsExamined = 32768;

double milliseconds(const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; }

// A TCP endpoint, IPv4 addresses in their IPv4-mapped IPv6 form so that both
// families compare alike (a dual-stack listener sees an IPv4 peer that way).
struct Endpoint {
  unsigned char address[16] = {};
  unsigned port = 0;

  bool operator==(const Endpoint& other) const {
    return port == other.port && std::memcmp(address, other.address, sizeof address) == 0;
  }
};

void setMappedIpv4(const void* ipv4, Endpoint* out) {
  std::memset(out->address, 0, 10);
  out->address[10] = 0xff;
  out->address[11] = 0xff;
  std::memcpy(out->address + 12, ipv4, 4);
}

bool endpointOf(const sockaddr_storage& storage, Endpoint* out) {
  if (storage.ss_family == AF_INET) {
    sockaddr_in ipv4;
    std::memcpy(&ipv4, &storage, sizeof ipv4);
    setMappedIpv4(&ipv4.sin_addr, out);
    out->port = ntohs(ipv4.sin_port);
    return true;
  }
  if (storage.ss_family == AF_INET6) {
    sockaddr_in6 ipv6;
    std::memcpy(&ipv6, &storage, sizeof ipv6);
    std::memcpy(out->address, &ipv6.sin6_addr, sizeof out->address);
    out->port = ntohs(ipv6.sin6_port);
    return true;
  }
  return false;
}

// Reads "0100007F:1F90" from /proc/net/tcp or a 32-digit address from
// /proc/net/tcp6. The kernel prints each 32-bit word of the address as it lies
// in memory, read as a native integer; copying the words back gives the bytes.
bool parseProcEndpoint(const std::string& text, Endpoint* out) {
  const std::size_t colon = text.find(':');
  if (colon != 8 && colon != 32) return false;
  unsigned char bytes[16];
  for (std::size_t word = 0; word < colon / 8; ++word) {
    std::uint32_t value = 0;
    const char* begin = text.data() + word * 8;
    const auto parsed = std::from_chars(begin, begin + 8, value, 16);
    if (parsed.ec != std::errc() || parsed.ptr != begin + 8) return false;
    std::memcpy(bytes + word * 4, &value, 4);
  }
  if (colon == 8) {
    setMappedIpv4(bytes, out);
  } else {
    std::memcpy(out->address, bytes, sizeof out->address);
  }
  const char* port_begin = text.data() + colon + 1;
  const char* port_end = text.data() + text.size();
  const auto parsed = std::from_chars(port_begin, port_end, out->port, 16);
  return parsed.ec == std::errc() && parsed.ptr == port_end;
}

bool isMappedIpv4(const Endpoint& endpoint) {
  static const unsigned char kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(endpoint.address, kPrefix, sizeof kPrefix) == 0;
}

// The inode of the TCP socket whose local end is `local` and remote end
// `remote`, asked of the kernel's socket diagnostics (netlink, one lookup
// in its connection hash, in the arena's network namespace); 0 when the
// kernel does not say.
unsigned long diagnosedInode(const Endpoint& local, const Endpoint& remote) {
  const FileDescriptor netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (netlink.get() < 0) return 0;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  inet_diag_req_v2& request = message.request;
  const bool ipv4 = isMappedIpv4(local) && isMappedIpv4(remote);
  request.sdiag_family = ipv4 ? AF_INET : AF_INET6;
  request.sdiag_protocol = IPPROTO_TCP;
  request.idiag_states = ~0u;
  request.id.idiag_sport = htons(static_cast<std::uint16_t>(local.port));
  request.id.idiag_dport = htons(static_cast<std::uint16_t>(remote.port));
  const std::size_t skip = ipv4 ? 12 : 0;
  std::memcpy(request.id.idiag_src, local.address + skip, sizeof local.address - skip);
  std::memcpy(request.id.idiag_dst, remote.address + skip, sizeof remote.address - skip);
  request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof message)) {
    return 0;
  }
  // One answer: the socket, or an error (no such socket, no such interface).
  alignas(nlmsghdr) char reply[8192];
  ssize_t got;
  do {
    got = ::recv(netlink.get(), reply, sizeof reply, 0);
  } while (got < 0 && errno == EINTR);
  if (got < static_cast<ssize_t>(sizeof(nlmsghdr))) return 0;
  nlmsghdr answer;
  std::memcpy(&answer, reply, sizeof answer);
  if (answer.nlmsg_type != SOCK_DIAG_BY_FAMILY || answer.nlmsg_len > static_cast<std::uint32_t>(got) ||
      answer.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return 0;
  }
  inet_diag_msg found;
  std::memcpy(&found, reply + NLMSG_HDRLEN, sizeof found);
  return found.idiag_inode;
}

// The inode of the socket whose local end is `local` and remote end `remote`,
// from /proc/net/tcp{,6}, or 0. Sockets in TIME_WAIT are listed with inode 0
// and so never match.
unsigned long listedInode(const Endpoint& local, const Endpoint& remote) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local_text, remote_text, skipped;
      unsigned long inode = 0;
      fields >> slot >> local_text >> remote_text;
      for (int column = 0; column < 6; ++column) fields >> skipped;  // st .. timeout
      fields >> inode;
      Endpoint listed_local, listed_remote;
      if (fields && inode != 0 && parseProcEndpoint(local_text, &listed_local) &&
          parseProcEndpoint(remote_text, &listed_remote) && listed_local == local &&
          listed_remote == remote) {
        return inode;
      }
    }
  }
  return 0;
}

struct CloseDirectory {
  void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, CloseDirectory>;

// Whether process `pid` has socket `inode` among its descriptors; false for a
// process the arena may not inspect. Adds the links read to `examined`.
bool holdsSocket(pid_t pid, const std::string& wanted, long* examined) {
  const std::string fd_path = "/proc/" + std::to_string(pid) + "/fd";
  Directory descriptors(::opendir(fd_path.c_str()));
  if (!descriptors) return false;
  while (const dirent* descriptor = ::readdir(descriptors.get())) {
    if (descriptor->d_name[0] == '.') continue;
    if (++*examined > kMaxDescriptorsExamined) return false;
    char target[64];
    const ssize_t length =
        ::readlinkat(::dirfd(descriptors.get()), descriptor->d_name, target, sizeof target);
    if (length == static_cast<ssize_t>(wanted.size()) &&
        std::memcmp(target, wanted.data(), wanted.size()) == 0) {
      return true;
    }
  }
  return false;
}

// The first process found with socket `inode` among its descriptors, or -1:
// those of `likely` first, then every process, newest first, as players are
// started after nearly everything else on the machine.
pid_t processHoldingSocket(unsigned long inode, const std::vector<int>& likely) {
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  long examined = 0;
  for (const int pid : likely) {
    if (pid > 0 && holdsSocket(pid, wanted, &examined)) return pid;
  }
  std::vector<pid_t> pids;
  {
    Directory processes(::opendir("/proc"));
    if (!processes) return -1;
    while (const dirent* process = ::readdir(processes.get())) {
      pid_t pid = 0;
      const char* end = process->d_name + std::strlen(process->d_name);
      const auto parsed = std::from_chars(process->d_name, end, pid);
      if (parsed.ec == std::errc() && parsed.ptr == end && pid > 0) pids.push_back(pid);
    }
  }
  std::sort(pids.begin(), pids.end(), std::greater<pid_t>());
  for (const pid_t pid : pids) {
    if (examined >= kMaxDescriptorsExamined) break;
    if (holdsSocket(pid, wanted, &examined)) return pid;
  }
  return -1;
}

// The parent of `pid` from /proc/[pid]/stat, or 0.
pid_t parentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // "pid (command) state ppid ...": the command may hold spaces and parentheses.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  pid_t parent = 0;
  fields >> state >> parent;
  return fields ? parent : 0;
}

// The process at the other end of the connected local socket, or -1.
pid_t peerProcess(int socket_fd, const std::vector<int>& likely) {
  ucred credentials{};
  socklen_t credentials_size = sizeof credentials;
  if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &credentials_size) == 0 &&
      credentials.pid > 0) {
    return credentials.pid;
  }
  sockaddr_storage local_address{}, remote_address{};
  socklen_t local_size = sizeof local_address, remote_size = sizeof remote_address;
  if (::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&local_address), &local_size) != 0 ||
      ::getpeername(socket_fd, reinterpret_cast<sockaddr*>(&remote_address), &remote_size) != 0) {
    return -1;
  }
  Endpoint local, remote;
  if (!endpointOf(local_address, &local) || !endpointOf(remote_address, &remote)) return -1;
  unsigned long inode = diagnosedInode(remote, local);
  if (inode == 0) inode = listedInode(remote, local);
  return inode == 0 ? -1 : processHoldingSocket(inode, likely);
}

}  // namespace

// SO_PEERCRED names the peer of a Unix socket. On a TCP socket Linux accepts
// the request but reports no process (pid 0), even over loopback, so for TCP
// the peer is found in two steps:
//   1. The peer socket's inode, the socket whose local end is our remote end
//      and whose remote end is our local end: asked of the kernel's socket
//      diagnostics, which look it up in their connection hash (tens of
//      microseconds). Where the kernel has no such interface, it is read
//      from /proc/net/tcp, then /proc/net/tcp6; each read walks the kernel's
//      whole connection hash, whose size follows the machine's memory rather
//      than the sockets in use: a few milliseconds per table (2-6 ms measured
//      on a 23 GB machine with 200 sockets).
//   2. /proc/[pid]/fd of the processes of `likely` (a bot's, known to the
//      arena), then of each process, newest first, one readlink per
//      descriptor (about 4 us each) until a link reads "socket:[inode]".
//      Processes the arena may not inspect cost one failed opendir.
//      kMaxDescriptorsExamined bounds this step near 150 ms; past it the peer
//      counts as not found.
// A bot's connection is found among its own processes in well under a
// millisecond; another is usually among the newest processes, at a few
// milliseconds, but a busy machine (a league of hundreds of games) makes
// that a scan of thousands. The arena makes a lookup when a connection names
// itself while a bot it started has yet to join.
std::vector<int> peerLineage(SocketHandle socket, const std::vector<int>& likely) {
  std::vector<int> lineage;
  const pid_t pid = peerProcess(static_cast<int>(socket), likely);
  if (pid <= 0) return lineage;
  lineage.push_back(pid);
  const pid_t group = ::getpgid(pid);
  if (group > 0) lineage.push_back(group);
  // Up to the first process; bounded, as a parent may end and its id be
  // taken by another while the walk goes on.
  pid_t at = pid;
  for (int step = 0; step < 64; ++step) {
    at = parentOf(at);
    if (at <= 1) break;
    lineage.push_back(at);
  }
  return lineage;
}

void keepFromChildren(SocketHandle socket) {
  const int fd = static_cast<int>(socket);
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

CpuTimes arenaCpuTimes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return {milliseconds(usage.ru_utime), milliseconds(usage.ru_stime)};
}

bool outputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::vector<int> interruptSignals() { return {SIGINT, SIGTERM, SIGHUP}; }

}  // namespace arena
