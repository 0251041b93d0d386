// The seccomp filter of a bot's program (libseccomp), loaded by
// kelvanor-sandbox just before it runs the program. It refuses, with
// EPERM, what would let a program without capabilities get around its
// sandbox or reach far into the kernel: new user namespaces (unshare and
// clone with CLONE_NEWUSER; clone3, whose flags a filter cannot read, is
// answered ENOSYS, so that the C library falls back to clone), joining
// namespaces, mounts old and new, chroot and pivot_root, the kernel's keys,
// io_uring, userfaultfd, bpf, perf_event_open, loading kernels and
// modules, and tracing or reading process 1 (ptrace's attach and seize,
// process_vm_*), which in the bot's process namespace is the sandbox's
// own: the only process there that is not the bot's. The bot's own it may
// trace, within what the kernel allows its user.
// Everything else is allowed. A system call of another architecture's
// table (a 32-bit program on a 64-bit kernel) ends the program.
#ifndef KELVANOR_ARENA_BOTS_SANDBOX_FILTER_LINUX_H_
#define KELVANOR_ARENA_BOTS_SANDBOX_FILTER_LINUX_H_

#include <string>
#include <vector>

namespace arena {

// The names of the system calls the filter refuses outright.
const std::vector<std::string>& refusedSystemCalls();

// Loads the filter on this thread and those it starts. REQUIRES:
// no_new_privs is set, or the process has CAP_SYS_ADMIN. False with
// *error when it could not be loaded.
bool loadBotFilter(std::string* error);

}  // namespace arena

#endif  // KELVANOR_ARENA_BOTS_SANDBOX_FILTER_LINUX_H_
