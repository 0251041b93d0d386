// What the header and the index of a replay claim, checked against each
// other and the file before the reader sizes anything from them
// (REPLAY_FORMAT.md, "Bounds a reader holds to"): the header's numbers,
// where the trailers put the members after the header, and the segments and
// tracks of the index. Free functions over borrowed records and bytes; what
// they return is the caller's. No state.
#ifndef KELVANOR_ARENA_REPLAY_REPLAY_INDEX_H_
#define KELVANOR_ARENA_REPLAY_REPLAY_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace arena {

// The numbers of a header that the rest of a replay is checked against.
struct ReplayHeaderNumbers {
  long long keyframe_every = 0;  // format 2; 0 for format 1
  long long tick_limit = 0;      // the rules', or kMaxReplayTickLimit when none is given
  std::size_t players = 0;       // 0 when a format 1 header lists none
  int first_tick = 0;            // 0, or the header's `from.tick`
};

// The header of a replay of `format` (1 or 2) held to the reader's bounds:
// format 2 gives keyframe_every, the rules' tick_limit and 1 to
// kMaxReplayPlayers players; format 1, made by hand, may leave the rules and
// players out, but what it gives is held to the same bounds. False with
// `error` saying which number is out of bounds; `numbers` is then untouched.
bool checkReplayHeader(const nlohmann::json& header, int format, ReplayHeaderNumbers* numbers,
                       std::string* error);

// Where the members after the header lie in a format 2 replay, as its
// trailers say: the index at [index_at, index_end) and, when bots_end > 0,
// the bots' member at [bots_at, bots_end).
struct ReplayMemberPlaces {
  std::size_t index_at = 0;
  std::size_t index_end = 0;
  std::size_t bots_at = 0;
  std::size_t bots_end = 0;
};

// The places of the members of the `size` bytes at `data`, whose header
// member ends at `header_end`. False with `error` set when the file ends in
// no index trailer that points between the header and itself (the replay is
// cut short), or its trailer of the bots' member points outside the file.
bool findReplayMembers(const unsigned char* data, std::size_t size, std::size_t header_end,
                       ReplayMemberPlaces* places, std::string* error);

// A segment as the index gives it: a gzip member of `bytes` bytes at byte
// `offset` that holds ticks [first_tick, first_tick + ticks).
struct ReplaySegment {
  std::uint64_t offset;
  std::uint64_t bytes;
  int first_tick;
  int ticks;
};

// The segments of an index and the ticks they hold, in order, with the
// world's digest at each tick (world_digest.h) when the index gives them.
struct ReplayIndex {
  std::vector<ReplaySegment> segments;
  std::vector<int> ticks;
  std::vector<std::uint64_t> digests;  // one per tick, or none
};

// The index record `index` (null when the index member holds none) of a
// file of `file_bytes` bytes, checked against the header's `numbers`: its
// segments follow each other from `header_end` to `index_at`, where the index
// member begins, with no gap and no overlap, each a gzip member of 1 to
// keyframe_every ticks following on from the one before; the ticks they claim
// are no more than the rules allow; and the index pays for them with one
// track per player of one entry per tick, and `digests`, when it gives them
// (files written before them lack them), are one digest per tick. False with
// `error` naming the first claim that fails; `checked` is then untouched.
bool checkReplayIndex(const nlohmann::json* index, const ReplayHeaderNumbers& numbers,
                      std::uint64_t file_bytes, std::uint64_t header_end, std::uint64_t index_at,
                      ReplayIndex* checked, std::string* error);

}  // namespace arena

#endif  // KELVANOR_ARENA_REPLAY_REPLAY_INDEX_H_
