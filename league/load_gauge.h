// Samples of what the machine has to spare, for the league that chooses its
// games at once (jobs_control.h): a LoadGauge gives one when a period has
// passed since the last. The system's gauge reads the kernel's counters
// (load_gauge_linux.cpp); the runner's tests script one. Single-threaded.
#ifndef KELVANOR_LEAGUE_LOAD_GAUGE_H_
#define KELVANOR_LEAGUE_LOAD_GAUGE_H_

#include <memory>

#include "league/jobs_control.h"

namespace league {

class LoadGauge {
 public:
  LoadGauge() = default;
  virtual ~LoadGauge() = default;
  LoadGauge(const LoadGauge&) = delete;
  LoadGauge& operator=(const LoadGauge&) = delete;

  // A new sample in `load` when a period has passed since the last one (the
  // CPU busy over that period); false, `load` untouched, before then.
  virtual bool sample(MachineLoad* load) = 0;
  // The longest a caller should wait before it asks again, in ms.
  virtual int periodMs() const = 0;
};

// The gauge of this machine, a sample every `period_ms`; its CPU share is
// over every core, whoever uses them.
std::unique_ptr<LoadGauge> systemGauge(int period_ms);

}  // namespace league

#endif  // KELVANOR_LEAGUE_LOAD_GAUGE_H_
