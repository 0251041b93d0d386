// Whole numbers as flags and settings give them.
#ifndef KELVANOR_ARENA_COMMON_WHOLE_NUMBER_H_
#define KELVANOR_ARENA_COMMON_WHOLE_NUMBER_H_

#include <string>

namespace arena {

// A whole decimal number in [low, high] and nothing else; false otherwise,
// with `value` untouched.
bool parseWholeNumber(const std::string& text, long long low, long long high, long long* value);

}  // namespace arena

#endif  // KELVANOR_ARENA_COMMON_WHOLE_NUMBER_H_
