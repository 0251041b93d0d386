// The JSON text of a replay, read as a reader that trusts no file does: lines
// parsed only while what they would take once parsed stays under
// kMaxMemberJsonBytes, numbers taken only when whole and within the range
// asked for, and values of the file shown cut short in messages. Free
// functions over borrowed text and records; no state.
#ifndef KELVANOR_ARENA_REPLAY_REPLAY_JSON_H_
#define KELVANOR_ARENA_REPLAY_REPLAY_JSON_H_

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace arena {

// A value of the file for a message: its JSON, cut short when long.
std::string shownValue(const nlohmann::json& value);

// What a member's failure to inflate says: "the replay's index is cut
// short", "segment 3 inflates past 32 MiB". `why` is what gunzipMember left
// in its error; empty for a member followed by stray bytes.
std::string memberError(const std::string& member, const std::string& why);

// Whether `value` is a whole number from `low` to `high` (0 <= high);
// `number` then holds it. A number with a fraction or an exponent is not.
bool wholeNumber(const nlohmann::json& value, long long low, long long high, long long* number);

// The field `key` of `object` as a whole number from `low` to `high`; false
// when the object lacks it or it is something else.
bool wholeField(const nlohmann::json& object, const char* key, long long low, long long high,
                long long* number);

// An int of the file, or `otherwise` for anything that is not a whole
// number an int holds (a fraction, 1e300, a string).
int intOr(const nlohmann::json& value, int otherwise);
// The field `key` of `object` the same way; `otherwise` when it is missing.
int intField(const nlohmann::json& object, const char* key, int otherwise);

// The lines of `text`, each parsed and appended to `records`; false with
// `error` naming the first that is not JSON, is longer than `max_line`
// bytes, or would take the records past kMaxMemberJsonBytes once parsed (it
// is then not parsed). `where` opens each message ("index: "). On failure
// `records` holds the lines before the one named.
bool parseLines(const std::string& text, const std::string& where, std::size_t max_line,
                std::vector<nlohmann::json>* records, std::string* error);

}  // namespace arena

#endif  // KELVANOR_ARENA_REPLAY_REPLAY_JSON_H_
