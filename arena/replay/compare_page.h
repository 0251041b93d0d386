// The compare page (arena compare --html): two replays in one page that
// stands alone, each in a replay viewer of its own (viewer/viewer.html, in
// a frame), side by side or one over the other, moved together by one
// slider. It opens a few ticks before the first tick at which the worlds
// differ, with the clouds that differ there marked in both. The replays go
// in as their bytes, and every viewer holds them to its own bounds; the
// names the page shows are escaped. Single-threaded.
#ifndef KELVANOR_ARENA_REPLAY_COMPARE_PAGE_H_
#define KELVANOR_ARENA_REPLAY_COMPARE_PAGE_H_

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "arena/replay/replay_compare.h"

namespace arena {

// How many ticks before the first differing tick the page opens at.
constexpr int kCompareLeadTicks = 5;

// The tick the page opens at: kCompareLeadTicks before the first differing
// tick, no earlier than the first tick compared; that first tick for the
// same game.
int compareOpenTick(const ReplayComparison& comparison);

// `text` with &, <, >, " and ' as character references.
std::string escapeMarkup(const std::string& text);

// What the page's script reads of the comparison: comparisonJson's object
// with "open_tick", the ids of the clouds to mark ("marks") and the names
// of both games ("name_a", "name_b").
nlohmann::json comparePageJson(const ReplayComparison& comparison, const std::string& name_a,
                               const std::string& name_b);

// Writes the page for the replays at `replay_a` and `replay_b`, compared
// into `comparison`, to `page`, each replay read a chunk at a time. False
// with `error` set when a replay cannot be read or `page` fails.
bool writeComparePage(const std::string& replay_a, const std::string& replay_b,
                      const ReplayComparison& comparison, const std::string& name_a,
                      const std::string& name_b, std::ostream& page, std::string* error);

// writeComparePage to the file at `page_path`; a page begun is removed when
// it cannot be written whole.
bool writeComparePageFile(const std::string& replay_a, const std::string& replay_b,
                          const ReplayComparison& comparison, const std::string& name_a,
                          const std::string& name_b, const std::string& page_path,
                          std::string* error);

}  // namespace arena

#endif  // KELVANOR_ARENA_REPLAY_COMPARE_PAGE_H_
