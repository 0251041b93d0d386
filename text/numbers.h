// Conversions between received text, doubles, floats and 32-bit integers.
//
// These are the only places where the player turns one numeric type into
// another with a possible loss, so that every input, NaN and out-of-range
// values included, has a defined result.
#ifndef KELVANOR_TEXT_NUMBERS_H_
#define KELVANOR_TEXT_NUMBERS_H_

#include <cstdint>

namespace kelvanor {

// Reads a decimal integer from the front of `text` the way atoi does: leading
// white space is skipped, an optional sign and the digits up to the first other
// character are read, and no digits give 0. Where atoi is undefined, beyond the
// 32-bit range, the value saturates at -2147483648 or 2147483647.
std::int32_t readInt32(const char* text);

// Reads a floating value from the front of `text` the way atof does; a text
// that holds no number gives 0.
double readDouble(const char* text);

// Truncates toward zero to a 32-bit signed integer. NaN, and every value whose
// truncation lies outside the 32-bit range, give -2147483648.
std::int32_t convertToInt32(double value);

// Rounds to the nearest 32-bit float as IEEE 754 does, ties to even; values
// beyond the float range round to an infinity of their sign.
float storeAsFloat(double value);

}  // namespace kelvanor

#endif  // KELVANOR_TEXT_NUMBERS_H_
