// One segment of a format 2 replay made whole: its gzip member inflated and
// its lines parsed under the reader's bounds, then its keyframe and each
// delta after it made into a tick record with every cloud, as format 1
// writes it. The records are handed out one at a time and let go, so that a
// segment's ticks are never held whole at once. Reads borrowed bytes; no
// state; single-threaded.
#ifndef KELVANOR_ARENA_REPLAY_REPLAY_SEGMENT_H_
#define KELVANOR_ARENA_REPLAY_REPLAY_SEGMENT_H_

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "arena/replay/replay_index.h"

namespace arena {

// Calls `emit` with each record of `segment`, the `index`th of the replay
// whose bytes are `bytes`, made whole, until it returns false. False with
// `error` set when the segment is damaged or does not match its entry in the
// index. REQUIRES: `segment` is an entry checkReplayIndex gave for `bytes`.
bool decodeReplaySegment(const std::string& bytes, std::size_t index, const ReplaySegment& segment,
                         const std::function<bool(nlohmann::json&)>& emit, std::string* error);

}  // namespace arena

#endif  // KELVANOR_ARENA_REPLAY_REPLAY_SEGMENT_H_
