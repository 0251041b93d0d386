// The digest of a world at a tick: FNV-1a 64 over a canonical byte form of
// its clouds (REPLAY_FORMAT.md, "The world's digest"), the same on every
// platform, so that two games can be told apart tick by tick without their
// states. Free functions over borrowed clouds; no state.
#ifndef KELVANOR_ARENA_REPLAY_WORLD_DIGEST_H_
#define KELVANOR_ARENA_REPLAY_WORLD_DIGEST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "arena/game/simulation.h"

namespace arena {

// FNV-1a 64's published constants: the digest of no bytes, and the prime.
constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
// The bytes of one cloud in the canonical form.
constexpr std::size_t kCloudDigestBytes = 49;
// The digest as text: 16 lowercase hexadecimal digits.
constexpr std::size_t kDigestTextBytes = 16;

// FNV-1a 64 of the `size` bytes at `data`, carried on from `digest`.
std::uint64_t fnv1a64(const unsigned char* data, std::size_t size,
                      std::uint64_t digest = kFnvOffsetBasis);

// Appends the canonical bytes of `clouds`, in the order given: per cloud its
// id, kind (0 THUNDERSTORM, 1 RAINCLOUD), x, y, vx, vy, vapour and owner;
// integers as 32-bit two's complement and doubles as their IEEE-754 bits,
// both little-endian.
void appendWorldBytes(const std::vector<WorldCloud>& clouds, std::string* out);

// FNV-1a 64 of the canonical bytes of `clouds`. REQUIRES: clouds in id
// order, as a world keeps them.
std::uint64_t worldDigest(const std::vector<WorldCloud>& clouds);

// The digest as the replay's index writes it, and back; false for a text
// that is not 16 lowercase hexadecimal digits (`digest` then untouched).
std::string digestText(std::uint64_t digest);
bool digestFromText(const std::string& text, std::uint64_t* digest);

}  // namespace arena

#endif  // KELVANOR_ARENA_REPLAY_WORLD_DIGEST_H_
