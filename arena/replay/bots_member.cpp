/*
 * Reads the bots' member of a replay: inflates it, parses its lines and checks their counts
 * against the replay's players and ticks. There are three outcomes: records in `bots`, a true
 * return with `left_out` saying why the bots' lines were dropped, or false with `error`. Breaking
 * a size or count bound drops only these lines, whereas a damaged member fails the read.
 */
#include "arena/replay/bots_member.h"

#include "arena/replay/gzip_member.h"
#include "arena/replay/replay_json.h"
#include "arena/replay/replay_reader.h"

namespace arena {

namespace {

// Which bound the records of a bots' member break, in words; empty when
// their counts fit the replay's `players` and `ticks`.
std::string brokenBound(const std::vector<nlohmann::json>& bots, std::size_t players,
                        const std::vector<int>& ticks) {
  const std::size_t tick_count = ticks.size();
  // The last tick is taken as the highest, so `ticks` must be in ascending order.
  const long long last_tick = ticks.empty() ? 0 : ticks.back();
  std::string broken;
  const auto bots_players = bots[0].find("players");
  if (bots_players == bots[0].end() || !bots_players->is_array() ||
      bots_players->size() > players) {
    // The first record is not output, hence the minus one: 3 ticks and 2 players allow 6 more
    // records.
    broken = "its list of players is not one of at most the header's " + std::to_string(players);
  } else if (bots.size() - 1 > tick_count * players) {
    broken = std::to_string(bots.size() - 1) +
             " records of output, more than one per player and "
             "tick";
  }
  // `broken` is tested first because `bots_players` may not point at a list when it is set; it
  // also keeps the first reason found.
  for (std::size_t p = 0; broken.empty() && p < bots_players->size(); ++p) {
    const nlohmann::json& entry = (*bots_players)[p];
    const auto replies = entry.is_object() ? entry.find("reply_ms") : entry.end();
    if (entry.is_object() && replies != entry.end() &&
        (!replies->is_array() || replies->size() > tick_count)) {
      broken = "the reply times of its player " + std::to_string(p) +
               " are not a list of at most one per tick (" + std::to_string(tick_count) + ")";
    }
  }
  long long number = 0;
  for (std::size_t i = 1; broken.empty() && i < bots.size(); ++i) {
    if (!wholeField(bots[i], "tick", 0, last_tick, &number) ||
        !wholeField(bots[i], "player", 0, static_cast<long long>(players) - 1, &number)) {
      broken = "its record " + std::to_string(i) + " is not of a tick and player of the replay";
    }
  }
  return broken;
}

}  // namespace

bool readBotsMember(const std::string& bytes, std::size_t at, std::size_t end, std::size_t players,
                    const std::vector<int>& ticks, std::vector<nlohmann::json>* bots,
                    std::string* left_out, std::string* error) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string text;
  std::string why;
  std::size_t used = 0;
  const std::string left_out_because = "the bots' lines are left out: ";
  if (!gunzipMember(data + at, end - at, kMaxMemberBytes, &text, &used, &why)) {
    // The choice rests on the wording: a reason that starts with "inflates" drops the lines, and
    // another one is an error.
    if (why.rfind("inflates", 0) == 0) {
      *left_out = left_out_because + "their member " + why;
      return true;
    }
    *error = memberError("the replay's member of the bots", why);
    return false;
  }
  // The member must fill its range exactly, with no bytes left over.
  if (at + used != end) {
    *error = memberError("the replay's member of the bots", "");
    return false;
  }
  if (!parseLines(text, "bots: ", kMaxMemberBytes, bots, error)) return false;
  // This check also guarantees the first record that brokenBound reads without testing.
  if (bots->empty() || (*bots)[0].value("type", "") != "bots") {
    *error = "the replay's member of the bots does not begin with a bots record";
    return false;
  }
  const std::string broken = brokenBound(*bots, players, ticks);
  if (!broken.empty()) {
    // Cleared so that the caller never gets records along with a reason for leaving them out.
    bots->clear();
    *left_out = left_out_because + broken;
  }
  return true;
}

}  // namespace arena
