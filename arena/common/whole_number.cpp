/*
 * Converts with strtoll and stores the result only once every check has passed.
 */
#include "arena/common/whole_number.h"

#include <cerrno>
#include <cstdlib>

namespace arena {

bool parseWholeNumber(const std::string& text, long long low, long long high, long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // A successful strtoll leaves errno alone, so an older error would otherwise read as an
  // overflow.
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

}  // namespace arena
