// Decimal text of the world's numbers, made without the general-purpose
// conversions: the arena writes tens of thousands of them every tick.
#ifndef KELVANOR_ARENA_DECIMAL_H_
#define KELVANOR_ARENA_DECIMAL_H_

#include <string>

namespace arena {

// Appends `value` with exactly two decimals, as "%.2f" writes it in the
// default rounding mode: the exact binary value rounded to the nearest
// hundredth, ties to even, a minus sign for every negative value and for -0.
void appendFixed2(std::string* out, double value);

// Appends `value` rounded to hundredths (half away from zero), as JSON and
// in the bytes nlohmann-json writes for the rounded double: the shortest
// decimal that reads back as it, "12.0" for a whole number, "-0.0" for a
// negative zero and "null" for what is not finite.
void appendHundredthsJson(std::string* out, double value);

// The rounding that appendHundredthsJson writes.
double roundedToHundredths(double value);

}  // namespace arena

#endif  // KELVANOR_ARENA_DECIMAL_H_
