/*
 * Checks what a replay says about itself, from the outside in: the header's numbers, the places
 * its trailers point to, then the index's segments, tracks and digests. The numbers from
 * checkReplayHeader are the measure for checkReplayIndex, so the header has to be checked first.
 * Each check stops at the first claim that fails, sets `error` and returns false. Results are
 * gathered in locals and handed over after the last check, so a refusal leaves the caller's result
 * as it was. Counts taken from the file are bounded before memory is reserved for them.
 */
#include "arena/replay/replay_index.h"

#include <climits>
#include <utility>

#include "arena/replay/gzip_member.h"
#include "arena/replay/replay.h"
#include "arena/replay/replay_json.h"
#include "arena/replay/replay_reader.h"
#include "arena/replay/world_digest.h"

namespace arena {

bool checkReplayHeader(const nlohmann::json& header, int format, ReplayHeaderNumbers* numbers,
                       std::string* error) {
  // `field` of `object` is missing or out of [low, high].
  const auto refuse = [&](const nlohmann::json& object, const std::string& field, long long low,
                          long long high) {
    // find gives end() for a missing field and also for a value that is no object, so both read as
    // "has no".
    const auto found = object.find(field);
    *error =
        "the replay's header " +
        (found == object.end() ? "has no " + field : "gives " + field + " " + shownValue(*found)) +
        ": it must be a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    return false;
  };
  ReplayHeaderNumbers checked;
  // A keyframe_every in a format 1 header is not looked at, and the number stays 0.
  if (format == 2 &&
      !wholeField(header, "keyframe_every", 1, kMaxKeyframeEvery, &checked.keyframe_every)) {
    return refuse(header, "keyframe_every", 1, kMaxKeyframeEvery);
  }
  // Format 1 files made by hand may leave the rules and players out; what
  // they give is held to the same bounds.
  const auto rules = header.find("rules");
  // The limit that holds when a format 1 header has no rules, or rules without a tick_limit; a
  // given one replaces it below.
  checked.tick_limit = kMaxReplayTickLimit;
  if (format == 2 || rules != header.end()) {
    if (rules == header.end() || !rules->is_object()) {
      *error = "the replay's header holds no rules";
      return false;
    }
    if (format == 2 || rules->contains("tick_limit")) {
      if (!wholeField(*rules, "tick_limit", 1, kMaxReplayTickLimit, &checked.tick_limit)) {
        return refuse(*rules, "tick_limit", 1, kMaxReplayTickLimit);
      }
    }
  }
  const auto players = header.find("players");
  if (format == 2 || players != header.end()) {
    // A format 1 header may list no players, even as an empty array, while format 2 needs at least
    // one.
    const std::size_t least = format == 2 ? 1 : 0;
    if (players == header.end() || !players->is_array() || players->size() < least ||
        players->size() > kMaxReplayPlayers) {
      *error = "the replay's header gives " +
               (players == header.end() || !players->is_array()
                    ? std::string("no list of players")
                    : std::to_string(players->size()) + " players") +
               ": it must list " + std::to_string(least) + " to " +
               std::to_string(kMaxReplayPlayers);
      return false;
    }
    checked.players = players->size();
  }
  // A missing or null `from` leaves first_tick at 0.
  const auto from = header.find("from");
  if (from != header.end() && !from->is_null()) {
    // The order of the tests matters: [] on a constant JSON value needs an object that has the
    // key.
    const bool names_replay =
        from->is_object() && from->contains("replay") && (*from)["replay"].is_string();
    long long tick = 0;
    // The rules must have been read by now, as their tick_limit is the highest tick allowed here.
    // With a limit of 39, a `from` of tick 39 passes and one of 40 is refused.
    if (!names_replay || !wholeField(*from, "tick", 0, checked.tick_limit, &tick)) {
      *error = "the replay's header gives from " + shownValue(*from) +
               ": it must name a replay and a whole tick from 0 to " +
               std::to_string(checked.tick_limit);
      return false;
    }
    checked.first_tick = static_cast<int>(tick);
  }
  *numbers = checked;
  return true;
}

bool findReplayMembers(const unsigned char* data, std::size_t size, std::size_t header_end,
                       ReplayMemberPlaces* places, std::string* error) {
  std::uint64_t index_offset = 0;
  // The size is tested first because `size - kIndexTrailerBytes` is unsigned and would wrap on a
  // short file, sending the read outside the data. With a header ending at 100, a size of 1000 and
  // a trailer of T bytes, the offset must lie from 100 to 1000 - T.
  if (size < header_end + kIndexTrailerBytes ||
      !readIndexTrailer(data + size - kIndexTrailerBytes, &index_offset) ||
      index_offset < header_end || index_offset > size - kIndexTrailerBytes) {
    *error = "the replay is cut short: its end holds no index (the game's writing did not finish)";
    return false;
  }
  ReplayMemberPlaces found;
  found.index_at = static_cast<std::size_t>(index_offset);
  // The index ends where the bots' member begins, when there is one, and
  // otherwise at the trailer.
  found.index_end = size - kIndexTrailerBytes;
  std::uint64_t bots_offset = 0;
  // The bots' trailer, when there is one, lies right before the index trailer. The room test keeps
  // the look from reaching back before the index. Bytes that do not read as such a trailer are no
  // error: bots_end stays 0, which means no bots' member.
  if (found.index_end >= found.index_at + kIndexTrailerBytes &&
      readBotsTrailer(data + found.index_end - kIndexTrailerBytes, &bots_offset)) {
    found.bots_end = found.index_end - kIndexTrailerBytes;
    if (bots_offset < found.index_at || bots_offset > found.bots_end) {
      *error = "the replay's trailer of the bots' member points outside it";
      return false;
    }
    found.bots_at = static_cast<std::size_t>(bots_offset);
    // The index was taken to run up to the trailer; with a bots' member behind it, it ends where
    // that member starts.
    found.index_end = found.bots_at;
  }
  *places = found;
  return true;
}

namespace {

// The index's list of segments checked entry by entry into `segments`;
// `next_tick` is then the tick after the last they hold.
bool checkSegments(const nlohmann::json& list, const ReplayHeaderNumbers& numbers,
                   std::uint64_t file_bytes, std::uint64_t header_end, std::uint64_t index_at,
                   std::vector<ReplaySegment>* segments, long long* next_tick, std::string* error) {
  // The list's length was held to the file's size by checkReplayIndex, so this reserve is bounded
  // too.
  segments->reserve(list.size());
  // The byte at which the next segment must start. It begins at the header's end and does not pass
  // index_at, provided the caller gives a header_end no greater than index_at, as
  // findReplayMembers makes sure of.
  std::uint64_t expected = header_end;
  *next_tick = numbers.first_tick;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const nlohmann::json& entry = list[i];
    const std::string name = "the replay's index gives segment " + std::to_string(i);
    long long offset = 0;
    long long bytes = 0;
    long long tick = 0;
    long long ticks = 0;
    const long long most_bytes = static_cast<long long>(file_bytes);
    // The ticks need no tight upper bound here: further down, `tick` must equal an expected value
    // and `ticks` is held to keyframe_every.
    if (!wholeField(entry, "offset", 0, most_bytes, &offset) ||
        !wholeField(entry, "bytes", 0, most_bytes, &bytes) ||
        !wholeField(entry, "tick", 0, LLONG_MAX, &tick) ||
        !wholeField(entry, "ticks", 0, LLONG_MAX, &ticks)) {
      *error = name + " " + shownValue(entry) +
               ": it needs whole numbers \"offset\" and \"bytes\" within the file, \"tick\" "
               "and \"ticks\" from 0";
      return false;
    }
    // The segments follow each other from the end of the header member to
    // the start of the index member, each a gzip member.
    if (static_cast<std::uint64_t>(offset) != expected) {
      *error = name + " offset " + std::to_string(offset) + ", not " + std::to_string(expected) +
               (i == 0 ? ", where the header member ends"
                       : ", where segment " + std::to_string(i - 1) + " ends");
      return false;
    }
    // The subtraction cannot wrap while expected is at most index_at, and this test keeps it so
    // for the next round, as no segment may reach past the index.
    if (bytes < static_cast<long long>(kMinMemberBytes) ||
        static_cast<std::uint64_t>(bytes) > index_at - expected) {
      *error = name + " " + std::to_string(bytes) + " bytes at byte " + std::to_string(offset) +
               ": a gzip member of at least " + std::to_string(kMinMemberBytes) +
               " bytes before the index member at byte " + std::to_string(index_at) + " is needed";
      return false;
    }
    // A segment shorter than keyframe_every may stand anywhere in the list, not just at its end.
    // With the 0 that a format 1 header leaves, no segment would pass.
    if (ticks < 1 || ticks > numbers.keyframe_every) {
      *error = name + " " + std::to_string(ticks) + " ticks: a segment holds 1 to " +
               std::to_string(numbers.keyframe_every) + " (the header's keyframe_every)";
      return false;
    }
    if (tick != *next_tick) {
      *error = name + " first tick " + std::to_string(tick) + ", not " +
               std::to_string(*next_tick) +
               (i == 0 ? ", the replay's first tick"
                       : ", the tick after segment " + std::to_string(i - 1));
      return false;
    }
    expected = static_cast<std::uint64_t>(offset + bytes);
    *next_tick = tick + ticks;
    segments->push_back({static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(bytes),
                         static_cast<int>(tick), static_cast<int>(ticks)});
  }
  // The loop keeps segments from running past the index; this catches a list that stops short of
  // it. An empty list passes if the index begins right at the header's end.
  if (expected != index_at) {
    *error = "the replay's index does not match its segments: they end at byte " +
             std::to_string(expected) + ", the index member begins at byte " +
             std::to_string(index_at);
    return false;
  }
  return true;
}

// One track per player and one entry of it per tick: the index pays for
// the `total` ticks it claims in bytes of its own, under its ceiling.
bool checkTracks(const nlohmann::json& index, std::size_t players, long long total,
                 std::string* error) {
  // Only the number of tracks and of their entries is checked; what the entries hold is not looked
  // at. With no players the index must still give `tracks`, as an empty array.
  const auto tracks = index.find("tracks");
  if (tracks == index.end() || !tracks->is_array() || tracks->size() != players) {
    *error = "the replay's index holds " +
             (tracks == index.end() || !tracks->is_array()
                  ? std::string("no tracks")
                  : std::to_string(tracks->size()) + " tracks") +
             ", not one for each of its " + std::to_string(players) + " players";
    return false;
  }
  for (std::size_t p = 0; p < players; ++p) {
    const nlohmann::json& track = (*tracks)[p];
    if (!track.is_array() || track.size() != static_cast<std::size_t>(total)) {
      *error = "the replay's index holds a track of " +
               (track.is_array() ? std::to_string(track.size()) : std::string("no")) +
               " entries for player " + std::to_string(p) + ", not one for each of its " +
               std::to_string(total) + " ticks";
      return false;
    }
  }
  return true;
}

// The world's digest at each of the `total` ticks, when the index gives
// them, into `digests`.
bool checkDigests(const nlohmann::json& index, long long total,
                  std::vector<std::uint64_t>* digests, std::string* error) {
  const auto found = index.find("digests");
  // Digests are optional: without them the result is true and the list stays empty. Once given,
  // they must be complete, so a reader finds one per tick or none.
  if (found == index.end()) return true;
  if (!found->is_array() || found->size() != static_cast<std::size_t>(total)) {
    *error = "the replay's index holds " +
             (found->is_array() ? std::to_string(found->size()) : std::string("no list of")) +
             " digests, not one for each of its " + std::to_string(total) + " ticks";
    return false;
  }
  digests->reserve(found->size());
  for (std::size_t i = 0; i < found->size(); ++i) {
    const nlohmann::json& text = (*found)[i];
    std::uint64_t digest = 0;
    if (!text.is_string() || !digestFromText(text.get<std::string>(), &digest)) {
      *error = "the replay's index gives digest " + std::to_string(i) + " " + shownValue(text) +
               ": a digest is 16 lowercase hexadecimal digits";
      return false;
    }
    digests->push_back(digest);
  }
  return true;
}

}  // namespace

bool checkReplayIndex(const nlohmann::json* index, const ReplayHeaderNumbers& numbers,
                      std::uint64_t file_bytes, std::uint64_t header_end, std::uint64_t index_at,
                      ReplayIndex* checked, std::string* error) {
  // The null test must come first. contains is false for a record that is no object, so [] is
  // reached only when the key is there.
  if (index == nullptr || !index->contains("segments") || !(*index)["segments"].is_array()) {
    *error = "the replay's index holds no list of segments";
    return false;
  }
  const nlohmann::json& list = (*index)["segments"];
  // A segment takes at least kMinMemberBytes of the file, so a longer list cannot be true.
  // Refusing it here comes before checkSegments reserves room for its entries.
  const std::uint64_t most_segments = file_bytes / kMinMemberBytes;
  if (list.size() > most_segments) {
    *error = "the replay's index lists " + std::to_string(list.size()) +
             " segments, more than its " + std::to_string(file_bytes) + " bytes hold (one per " +
             std::to_string(kMinMemberBytes) + " bytes at most)";
    return false;
  }
  std::vector<ReplaySegment> segments;
  long long next_tick = 0;
  if (!checkSegments(list, numbers, file_bytes, header_end, index_at, &segments, &next_tick,
                     error)) {
    return false;
  }
  // The count of ticks, not the last tick: a replay from tick 5 with segments of 7 and 3 ticks has
  // next_tick 15 and a total of 10.
  const long long total = next_tick - numbers.first_tick;
  // One more than the limit, because the starting tick is recorded too: a limit of 39 allows 40
  // ticks, 0 to 39.
  if (total > numbers.tick_limit + 1) {
    *error = "the replay's index claims " + std::to_string(total) +
             " ticks, more than its rules' " + std::to_string(numbers.tick_limit) +
             " and the first";
    return false;
  }
  // This comes before the list of ticks is built, so a few short segment entries cannot claim many
  // ticks without as many track entries in the index to match.
  if (!checkTracks(*index, numbers.players, total, error)) return false;
  std::vector<std::uint64_t> digests;
  if (!checkDigests(*index, total, &digests, error)) return false;
  // No check can fail from here on, so `checked` is first touched now.
  checked->digests = std::move(digests);
  // Cleared because the loop appends; the other two lists are replaced whole, so a reused
  // `checked` keeps nothing of an earlier replay.
  checked->ticks.clear();
  checked->ticks.reserve(static_cast<std::size_t>(total));
  // Entry i is tick first_tick + i, and digests, when given, go by the same i. From tick 5 with a
  // total of 10 the list runs from 5 to 14.
  for (long long t = numbers.first_tick; t < next_tick; ++t) {
    checked->ticks.push_back(static_cast<int>(t));
  }
  checked->segments = std::move(segments);
  return true;
}

}  // namespace arena
