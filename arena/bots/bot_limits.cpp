/*
 * Turns the text of flags into limits and modes, and limits and stops into words for the user.
 * parseSize() and sizeText() share one table of units, so a unit added there changes both what is
 * read and what is printed. Nothing here keeps state between calls.
 */
#include "arena/bots/bot_limits.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace arena {
namespace {

struct Unit {
  const char* name;
  int shift;  // the unit is 2^shift bytes
};

// Largest first, so that sizeText picks the largest whole unit.
constexpr Unit kUnits[] = {{"GiB", 30}, {"MiB", 20}, {"KiB", 10}, {"B", 0}};

}  // namespace

std::string sizeText(std::uint64_t bytes) {
  for (const Unit& unit : kUnits) {
    if (unit.shift == 0) break;
    const std::uint64_t size = std::uint64_t{1} << unit.shift;
    // 0 divides evenly by every unit, so it is kept out and gives "0 bytes". 1610612736 is not
    // whole in GiB but is in MiB, and gives "1536 MiB".
    if (bytes != 0 && bytes % size == 0) return std::to_string(bytes / size) + " " + unit.name;
  }
  return std::to_string(bytes) + " bytes";
}

std::string verdictText(BotStop stop, const BotLimits& limits, int signal) {
  switch (stop) {
    case BotStop::NONE:
      return "";
    case BotStop::MEMORY:
      return "memory limit (" + sizeText(limits.memory_bytes) + ")";
    case BotStop::PROCESSES:
      return "process limit (" + std::to_string(limits.processes) + ")";
    case BotStop::CPU:
      return "CPU limit";
    case BotStop::OUTPUT:
      return "output limit";
    case BotStop::SIGNAL:
      return "killed by signal " + std::to_string(signal);
  }
  return "";
}

bool parseCpus(const std::string& text, double* cpus) {
  const std::size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string part = point == std::string::npos ? "" : text.substr(point + 1);
  // Four digits at most keep `cores` within 9999, so the sum below cannot overflow before the
  // range is checked.
  if (whole.empty() || whole.size() > 4 || part.size() > 3) return false;
  if (point != std::string::npos && part.empty()) return false;
  int cores = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return false;
    cores = cores * 10 + (c - '0');
  }
  int thousandths = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    // Missing decimals count as zeros: "2.25" gives 2 cores and 250 thousandths.
    const char c = i < part.size() ? part[i] : '0';
    if (c < '0' || c > '9') return false;
    thousandths = thousandths * 10 + (c - '0');
  }
  if (cores > kMostCpus || (cores == kMostCpus && thousandths > 0)) return false;
  *cpus = cores + thousandths / 1000.0;
  return true;
}

bool parseUse(const std::string& text, Use* use) {
  if (text == "off") {
    *use = Use::OFF;
  } else if (text == "auto") {
    *use = Use::AUTO;
  } else if (text == "on") {
    *use = Use::ON;
  } else {
    return false;
  }
  return true;
}

bool parseSize(const std::string& text, std::uint64_t* bytes) {
  std::size_t digits = 0;
  std::uint64_t number = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    number = number * 10 + static_cast<std::uint64_t>(text[digits] - '0');
    if (number > kLargestSize) return false;  // stops before it could overflow
    ++digits;
  }
  if (digits == 0) return false;
  const std::string suffix = text.substr(digits);
  // -1 marks a suffix that is not in the table, since 0 is the shift of plain bytes.
  int shift = -1;
  if (suffix.empty()) shift = 0;
  for (const Unit& unit : kUnits) {
    if (suffix == unit.name) shift = unit.shift;
  }
  if (shift < 0) return false;
  // Compared before shifting, so that no high bits are lost: for GiB the bound is 2^50 >> 30 =
  // 1048576, so "1048576GiB" passes and "1048577GiB" does not.
  if (number > (kLargestSize >> shift)) return false;
  *bytes = number << shift;
  return true;
}

}  // namespace arena
