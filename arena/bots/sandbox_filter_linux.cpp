#include "arena/bots/sandbox_filter_linux.h"

#include <errno.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ptrace.h>

#include <cstring>
#include <string>
#include <vector>

namespace arena {

const std::vector<std::string>& refusedSystemCalls() {
  static const std::vector<std::string> kRefused = {
      // The mounts, old and new, and the ways out of a root.
      "mount", "umount2", "pivot_root", "chroot", "open_tree", "move_mount", "fsopen",
      "fsconfig", "fsmount", "fspick", "mount_setattr", "setns",
      // The kernel's keys: the arena's session keyring among them.
      "keyctl", "add_key", "request_key",
      // Large parts of the kernel a bot has no need of.
      "io_uring_setup", "io_uring_enter", "io_uring_register", "userfaultfd", "bpf",
      "perf_event_open",
      // The machine's own.
      "kexec_load", "kexec_file_load", "init_module", "finit_module", "delete_module", "reboot",
      "swapon", "swapoff", "acct", "quotactl", "open_by_handle_at"};
  return kRefused;
}

namespace {

// The context of libseccomp, released however the load ends.
class FilterContext {
 public:
  FilterContext() : context_(seccomp_init(SCMP_ACT_ALLOW)) {}
  ~FilterContext() {
    if (context_ != nullptr) seccomp_release(context_);
  }
  FilterContext(const FilterContext&) = delete;
  FilterContext& operator=(const FilterContext&) = delete;
  scmp_filter_ctx get() const { return context_; }

 private:
  scmp_filter_ctx context_;
};

// A comparison of argument `arg` (libseccomp's macros make these with
// compound literals, which C++ has not).
scmp_arg_cmp argumentIs(unsigned arg, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0) {
  scmp_arg_cmp compare{};
  compare.arg = arg;
  compare.op = op;
  compare.datum_a = a;
  compare.datum_b = b;
  return compare;
}

std::string failed(const std::string& what, int result) {
  return what + ": " + std::strerror(result < 0 ? -result : result);
}

}  // namespace

bool loadBotFilter(std::string* error) {
  const FilterContext filter;
  if (filter.get() == nullptr) {
    *error = "cannot make the system call filter";
    return false;
  }
  const scmp_filter_ctx context = filter.get();
  for (const std::string& name : refusedSystemCalls()) {
    const int call = seccomp_syscall_resolve_name(name.c_str());
    // A call this architecture does not have needs no rule.
    if (call == __NR_SCMP_ERROR) continue;
    const int result = seccomp_rule_add(context, SCMP_ACT_ERRNO(EPERM), call, 0);
    if (result != 0 && result != -EDOM) {
      *error = failed("cannot refuse " + name, result);
      return false;
    }
  }
  // A new user namespace would give the program every capability in it,
  // and with them mounts of its own and its cgroups' files.
  const scmp_arg_cmp new_user = argumentIs(0, SCMP_CMP_MASKED_EQ, CLONE_NEWUSER, CLONE_NEWUSER);
  for (const char* name : {"unshare", "clone"}) {
    const int result = seccomp_rule_add(context, SCMP_ACT_ERRNO(EPERM),
                                        seccomp_syscall_resolve_name(name), 1, new_user);
    if (result != 0) {
      *error = failed(std::string("cannot filter ") + name, result);
      return false;
    }
  }
  // Another process: in the bot's process namespace that is the first,
  // the sandbox's own; the bot's own processes and threads it may trace
  // (a leak checker stops its threads so), which the kernel allows only
  // within its user.
  const struct {
    const char* name;
    unsigned arg;
  } reaches[] = {{"process_vm_readv", 0}, {"process_vm_writev", 0}, {"kcmp", 0}};
  for (const auto& reach : reaches) {
    const int call = seccomp_syscall_resolve_name(reach.name);
    if (call == __NR_SCMP_ERROR) continue;
    const int result = seccomp_rule_add(context, SCMP_ACT_ERRNO(EPERM), call, 1,
                                        argumentIs(reach.arg, SCMP_CMP_EQ, 1));
    if (result != 0) {
      *error = failed(std::string("cannot filter ") + reach.name, result);
      return false;
    }
  }
  for (const long request : {PTRACE_ATTACH, PTRACE_SEIZE}) {
    const int result = seccomp_rule_add(context, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ptrace), 2,
                                        argumentIs(0, SCMP_CMP_EQ,
                                                   static_cast<scmp_datum_t>(request)),
                                        argumentIs(1, SCMP_CMP_EQ, 1));
    if (result != 0) {
      *error = failed("cannot filter ptrace", result);
      return false;
    }
  }
  const int clone3 = seccomp_syscall_resolve_name("clone3");
  if (clone3 != __NR_SCMP_ERROR) {
    const int result = seccomp_rule_add(context, SCMP_ACT_ERRNO(ENOSYS), clone3, 0);
    if (result != 0 && result != -EDOM) {
      *error = failed("cannot filter clone3", result);
      return false;
    }
  }
  const int loaded = seccomp_load(context);
  if (loaded != 0) {
    *error = failed("cannot load the system call filter", loaded);
    return false;
  }
  return true;
}

}  // namespace arena
