/*
 * Turns the text of a replay into checked JSON values and short messages. parseLines walks the
 * text once, and for each line that is not empty adds up parsedCost before the parser sees it, so
 * that the running total decides how much is ever parsed. The number helpers stack: intField rests
 * on intOr, and intOr and wholeField on wholeNumber, which alone decides what counts as a whole
 * number in range. A value of the wrong type gives false or the fallback, not an exception.
 */
#include "arena/replay/replay_json.h"

#include <climits>
#include <cstdint>
#include <utility>

#include "arena/replay/gzip_member.h"
#include "arena/replay/replay_reader.h"

namespace arena {

std::string shownValue(const nlohmann::json& value) {
  constexpr std::size_t kShownBytes = 40;
  // The replace handler puts U+FFFD for bytes that are not UTF-8; the default one would throw
  // while a message is being made.
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > kShownBytes) text = text.substr(0, kShownBytes) + "...";
  return text;
}

std::string memberError(const std::string& member, const std::string& why) {
  // A reason such as "inflates past 32 MiB" brings its own verb; "cut short" needs the "is".
  if (why.rfind("inflates", 0) == 0) return member + " " + why;
  return member + " is " + (why.empty() ? std::string("followed by stray bytes") : why);
}

bool wholeNumber(const nlohmann::json& value, long long low, long long high, long long* number) {
  if (value.is_number_unsigned()) {
    const std::uint64_t unsigned_value = value.get<std::uint64_t>();
    // Compared while still unsigned: 2^63 cast first would turn negative and slip under `high`.
    if (unsigned_value > static_cast<std::uint64_t>(high)) return false;
    *number = static_cast<long long>(unsigned_value);
  } else if (value.is_number_integer()) {
    *number = value.get<std::int64_t>();
  } else {
    // 7.5 ends here, and so does 1e3, which the parser keeps as floating point.
    return false;
  }
  return *number >= low && *number <= high;
}

bool wholeField(const nlohmann::json& object, const char* key, long long low, long long high,
                long long* number) {
  if (!object.is_object()) return false;
  const auto found = object.find(key);
  return found != object.end() && wholeNumber(*found, low, high, number);
}

int intOr(const nlohmann::json& value, int otherwise) {
  long long number = 0;
  return wholeNumber(value, INT_MIN, INT_MAX, &number) ? static_cast<int>(number) : otherwise;
}

int intField(const nlohmann::json& object, const char* key, int otherwise) {
  if (!object.is_object()) return otherwise;
  const auto found = object.find(key);
  return found == object.end() ? otherwise : intOr(*found, otherwise);
}

namespace {

// What the JSON text [`at`, `end`) takes in memory once parsed, as the
// reader reckons it before parsing: 64 bytes for each object, array and key,
// 16 for each other value (told by its comma), 48 more for each string (the
// string's own record and its allocation, even when empty), and the text of
// each string longer than a string holds in place. Told from the text alone,
// so that a line past the bound is never parsed.
constexpr std::size_t kStringCost = 48;

std::size_t parsedCost(const char* at, const char* end) {
  // The first 16 is for the one value no comma announces: {"a":1} costs 16 + 64 + 48 + 64 = 192.
  std::size_t cost = 16;
  bool in_string = false;
  std::size_t string_bytes = 0;
  for (; at != end; ++at) {
    const char c = *at;
    if (in_string) {
      // The character after a backslash is stepped over, so that an escaped quote does not end the
      // string.
      if (c == '\\' && at + 1 != end) {
        ++at;
        ++string_bytes;
      } else if (c == '"') {
        in_string = false;
        cost += kStringCost;
        if (string_bytes > 15) cost += string_bytes;
      } else {
        ++string_bytes;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      string_bytes = 0;
    } else if (c == '{' || c == '[' || c == ':') {
      cost += 64;
    } else if (c == ',') {
      cost += 16;
    }
  }
  return cost;
}

}  // namespace

bool parseLines(const std::string& text, const std::string& where, std::size_t max_line,
                std::vector<nlohmann::json>* records, std::string* error) {
  std::size_t start = 0;
  int number = 0;
  std::size_t cost = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ++number;
    if (end - start > max_line) {
      *error = where + "line " + std::to_string(number) + " is longer than " + bytesText(max_line);
      return false;
    }
    // An empty line counts in `number` but gives no record.
    if (end > start) {
      cost += parsedCost(text.data() + start, text.data() + end);
      if (cost > kMaxMemberJsonBytes) {
        *error = where + "line " + std::to_string(number) + " would take its records past " +
                 bytesText(kMaxMemberJsonBytes) + " once parsed";
        return false;
      }
      // With exceptions turned off, bad JSON comes back as a discarded value, tested next.
      nlohmann::json record =
          nlohmann::json::parse(text.begin() + static_cast<std::ptrdiff_t>(start),
                                text.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
      if (record.is_discarded() || !record.is_object()) {
        *error = where + "line " + std::to_string(number) + " is not a JSON record";
        return false;
      }
      records->push_back(std::move(record));
    }
    start = end + 1;
  }
  return true;
}

}  // namespace arena
