#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "league/load_gauge.h"

namespace league {

namespace {

// A number from the first line of `path`, at its `index`th word; -1 when
// it cannot be read.
double wordOf(const char* path, int index) {
  std::ifstream in(path);
  std::string word;
  for (int i = 0; i <= index && (in >> word); ++i) {
  }
  if (!in) return -1;
  try {
    return std::stod(word);
  } catch (...) {
    return -1;
  }
}

// The kernel's counters of every core since it started, in clock ticks:
// busy and all (idle and waiting for disks are not busy; time stolen by the
// host is, since the games cannot have it).
bool cpuTicks(double* busy, double* all) {
  std::ifstream in("/proc/stat");
  std::string cpu;
  double value = 0, idle = 0;
  *all = 0;
  if (!(in >> cpu) || cpu != "cpu") return false;
  // user nice system idle iowait irq softirq steal; guest time is in user.
  for (int field = 0; field < 8 && (in >> value); ++field) {
    *all += value;
    if (field == 3 || field == 4) idle += value;
  }
  *busy = *all - idle;
  return *all > 0;
}

// MemTotal and MemAvailable, in MiB.
void memory(MachineLoad* load) {
  std::ifstream in("/proc/meminfo");
  std::string key;
  double kib = 0;
  std::string unit;
  while (in >> key >> kib >> unit) {
    if (key == "MemTotal:") load->memory_total_mib = kib / 1024;
    if (key == "MemAvailable:") load->memory_free_mib = kib / 1024;
  }
}

// The processes the system may still start: under the kernel's most
// threads and process ids and this user's limit, less every thread that
// runs now (the fourth word of /proc/loadavg, "running/all").
double processesFree() {
  std::ifstream in("/proc/loadavg");
  std::string skip, tasks;
  if (!(in >> skip >> skip >> skip >> tasks) || tasks.find('/') == std::string::npos) return -1;
  double all = 0;
  try {
    all = std::stod(tasks.substr(tasks.find('/') + 1));
  } catch (...) {
    return -1;
  }
  double most = -1;
  for (const char* path : {"/proc/sys/kernel/threads-max", "/proc/sys/kernel/pid_max"}) {
    const double limit = wordOf(path, 0);
    if (limit > 0 && (most < 0 || limit < most)) most = limit;
  }
  rlimit own{};
  if (::getrlimit(RLIMIT_NPROC, &own) == 0 && own.rlim_cur != RLIM_INFINITY &&
      (most < 0 || static_cast<double>(own.rlim_cur) < most)) {
    most = static_cast<double>(own.rlim_cur);
  }
  return most < 0 ? -1 : most - all;
}

// Files the system may still open: its most less those open now.
double descriptorsFree() {
  const double open = wordOf("/proc/sys/fs/file-nr", 0);
  const double most = wordOf("/proc/sys/fs/file-nr", 2);
  return open < 0 || most < 0 ? -1 : most - open;
}

class SystemGauge : public LoadGauge {
 public:
  explicit SystemGauge(int period_ms) : period_(period_ms) {
    last_ = std::chrono::steady_clock::now();
    have_ticks_ = cpuTicks(&busy_, &all_);
  }

  bool sample(MachineLoad* load) override {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < period_) return false;
    last_ = now;
    MachineLoad read;
    double busy = 0, all = 0;
    if (cpuTicks(&busy, &all)) {
      if (have_ticks_ && all > all_) read.cpu_busy = (busy - busy_) / (all - all_);
      busy_ = busy;
      all_ = all;
      have_ticks_ = true;
    }
    memory(&read);
    read.processes_free = processesFree();
    read.descriptors_free = descriptorsFree();
    *load = read;
    return true;
  }

  int periodMs() const override { return static_cast<int>(period_.count()); }

 private:
  const std::chrono::milliseconds period_;
  std::chrono::steady_clock::time_point last_;
  bool have_ticks_ = false;
  double busy_ = 0, all_ = 0;
};

}  // namespace

std::unique_ptr<LoadGauge> systemGauge(int period_ms) {
  return std::make_unique<SystemGauge>(period_ms);
}

}  // namespace league
