// `arena compare A B`: whether two replays are the same game and, where
// they part, the first tick at which their worlds differ, the clouds that
// differ there and what each player sent just before (replay_compare.h), as
// text or as one JSON object. Both replays are read by ReplayReader under
// its bounds. Single-threaded.
#ifndef KELVANOR_ARENA_REPLAY_REPLAY_COMPARE_COMMAND_H_
#define KELVANOR_ARENA_REPLAY_REPLAY_COMPARE_COMMAND_H_

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "arena/replay/replay_compare.h"

namespace arena {

// What `arena compare --help` prints.
std::string compareUsage();

struct CompareRequest {
  std::string a;
  std::string b;
  std::string html;  // the compare page's file (--html FILE), or empty
  bool json = false;
  bool help = false;
};

// Reads the words after "compare" into `request`; false with `error`
// saying which word is wrong.
bool parseCompareRequest(const std::vector<std::string>& words, CompareRequest* request,
                         std::string* error);

// The comparison as `--json` prints it, and as text, one line each.
nlohmann::json comparisonJson(const ReplayComparison& comparison, const std::string& a,
                              const std::string& b);
std::string comparisonText(const ReplayComparison& comparison, const nlohmann::json& players_a,
                           const nlohmann::json& players_b);

// Runs `arena compare` with the words after "compare": the comparison goes
// to `out`, messages to `err`, each one line opened with "arena: ". Returns
// the exit status: 0 for the same game, 1 for games that differ, 2 for a
// word it does not take, a replay it cannot read (with the reader's
// reasons), or an output it cannot write (the compare page of --html
// included).
int runCompare(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

}  // namespace arena

#endif  // KELVANOR_ARENA_REPLAY_REPLAY_COMPARE_COMMAND_H_
