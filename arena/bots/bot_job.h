// How a bot's CPU limit becomes a Windows job object's CPU rate: a share of
// every core of the machine, in hundredths of a percent. A pure function, in
// a header of its own so that it is tested on every platform.
#ifndef KELVANOR_ARENA_BOTS_BOT_JOB_H_
#define KELVANOR_ARENA_BOTS_BOT_JOB_H_

namespace arena {

// The job's rate for `cpus` cores' worth of `cores`: 10000 is all of them.
// 0 when there is nothing to cap (no limit, no core count, or at least every
// core); otherwise from 1 (the least the system takes) to 9999. NaN is no
// limit.
inline int jobCpuRate(double cpus, int cores) {
  if (!(cpus > 0) || cores <= 0 || cpus >= cores) return 0;
  const double rate = cpus * 10000.0 / cores;  // below 10000, above 0
  if (rate < 1) return 1;
  return rate >= 9999 ? 9999 : static_cast<int>(rate);
}

}  // namespace arena

#endif  // KELVANOR_ARENA_BOTS_BOT_JOB_H_
