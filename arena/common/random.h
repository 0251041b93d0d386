// Reproducible draws: 64-bit SplitMix, with doubles made from its top 53
// bits. The same seed gives the same draws on every platform; the arena's
// world and the league's schedule both draw from it.
#ifndef KELVANOR_ARENA_COMMON_RANDOM_H_
#define KELVANOR_ARENA_COMMON_RANDOM_H_

#include <cstdint>

namespace arena {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // Uniform in [low, high).
  double uniform(double low, double high);

 private:
  std::uint64_t state_;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_COMMON_RANDOM_H_
