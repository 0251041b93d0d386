/*
 * Advances one 64-bit state per draw and scrambles a copy of it, so the order of calls fixes every
 * value.
 */
#include "arena/common/random.h"

namespace arena {

std::uint64_t Random::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double Random::uniform(double low, double high) {
  // Shifting by 11 leaves 53 bits, which a double holds exactly, so unit stays below 1.
  const double unit = static_cast<double>(next() >> 11) * 0x1.0p-53;
  return low + (high - low) * unit;
}

}  // namespace arena
