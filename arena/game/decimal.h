// Decimal text of the world's numbers, made without the general-purpose
// conversions: the arena writes tens of thousands of them every tick.
#ifndef KELVANOR_ARENA_GAME_DECIMAL_H_
#define KELVANOR_ARENA_GAME_DECIMAL_H_

#include <cstddef>
#include <string>

namespace arena {

// The most that writeFixed2 and writeHundredthsJson write.
constexpr std::size_t kFixed2Room = 400;
constexpr std::size_t kHundredthsRoom = 32;

// Writes `value` with exactly two decimals at `at`, as "%.2f" writes it in
// the default rounding mode: the exact binary value rounded to the nearest
// hundredth, ties to even, a minus sign for every negative value and for -0.
// Returns the end of what it wrote.
char* writeFixed2(char* at, double value);

// Writes `value` rounded to hundredths (half away from zero) at `at`, as JSON
// and in the bytes nlohmann-json writes for the rounded double: the shortest
// decimal that reads back as it, "12.0" for a whole number, "-0.0" for a
// negative zero and "null" for what is not finite. Returns the end.
char* writeHundredthsJson(char* at, double value);

inline void appendFixed2(std::string* out, double value) {
  char text[kFixed2Room];
  out->append(text, writeFixed2(text, value));
}

inline void appendHundredthsJson(std::string* out, double value) {
  char text[kHundredthsRoom];
  out->append(text, writeHundredthsJson(text, value));
}

// The rounding that writeHundredthsJson writes.
double roundedToHundredths(double value);

}  // namespace arena

#endif  // KELVANOR_ARENA_GAME_DECIMAL_H_
