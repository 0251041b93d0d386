// What one bot may use (memory, processes, CPU, bytes written) and the words
// the arena gives for a stop, on every platform. Plain values and pure
// functions; the kernel's controls that enforce them are in bot_cgroups.h.
#ifndef KELVANOR_ARENA_BOTS_BOT_LIMITS_H_
#define KELVANOR_ARENA_BOTS_BOT_LIMITS_H_

#include <cstdint>
#include <string>

namespace arena {

// 0 in a field means no limit of that kind.
struct BotLimits {
  std::uint64_t memory_bytes = 0;   // memory of all the bot's processes together
  int processes = 0;                // processes (and threads) alive at once
  double cpus = 0;                  // a share of cores: 1 is one core's worth, 0.5 half
  std::uint64_t written_bytes = 0;  // the size a file the bot writes may reach
};

// Whether to use a control of the system (the bots' cgroups, their sandbox).
enum class Use {
  OFF,   // never
  AUTO,  // when the system has it, else without it (and say so once)
  ON,    // always: without it there is no game
};

// The most cores parseCpus() accepts.
constexpr int kMostCpus = 4096;

// Reads a CPU flag: a decimal number of cores with at most three decimals
// ("1", "0.5", "2.25"), from 0 to kMostCpus, nothing else (no sign, no
// exponent, no space). False otherwise; *cpus is left alone then.
bool parseCpus(const std::string& text, double* cpus);

// "off", "auto" or "on"; false for anything else, with *use left alone.
bool parseUse(const std::string& text, Use* use);

// Why a bot's program stopped.
enum class BotStop {
  NONE,       // it ended by itself, or is still running
  MEMORY,     // the memory limit ended it
  PROCESSES,  // it was refused a process by the process limit
  CPU,        // the CPU limit ended it
  OUTPUT,     // it wrote past the output limit
  SIGNAL,     // another signal ended it
};

// The largest size parseSize() accepts: 2^50 bytes (1 PiB).
constexpr std::uint64_t kLargestSize = std::uint64_t{1} << 50;

// `bytes` as a flag would give it: "1 GiB", "512 MiB", "64 KiB" when whole in
// that unit, else "1000 bytes".
std::string sizeText(std::uint64_t bytes);

// The verdict of a stop in a user's words: "memory limit (1 GiB)",
// "process limit (64)", "CPU limit", "output limit", "killed by signal N";
// empty for NONE. `limits` gives the numbers; `signal` is the one that ended
// the program, for SIGNAL.
std::string verdictText(BotStop stop, const BotLimits& limits, int signal);

// Reads a size flag: a whole number of bytes, optionally followed by one of
// B, KiB, MiB, GiB, with no space ("1GiB", "512MiB", "1000"). False for
// anything else or over kLargestSize; *bytes is left alone then.
bool parseSize(const std::string& text, std::uint64_t* bytes);

}  // namespace arena

#endif  // KELVANOR_ARENA_BOTS_BOT_LIMITS_H_
