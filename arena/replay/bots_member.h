// The bots' member of a format 2 replay: what the bots printed and their
// reply times, read under the reader's bounds and held to the replay's
// players and ticks. A member that breaks a bound is left out with a reason
// rather than failing the replay, since the game can be read without it.
// Reads borrowed bytes into the caller's records; no state.
#ifndef KELVANOR_ARENA_REPLAY_BOTS_MEMBER_H_
#define KELVANOR_ARENA_REPLAY_BOTS_MEMBER_H_

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace arena {

// The bots' member at [`at`, `end`) of `bytes` into `bots`, the "bots"
// record first, checked against the header's `players` and the replay's
// `ticks`. When it breaks a bound, `bots` is left empty and `left_out` says
// why ("the bots' lines are left out: ..."). False only when the member is
// damaged, with `error` saying why; `bots` then holds the lines read before
// the damage.
bool readBotsMember(const std::string& bytes, std::size_t at, std::size_t end, std::size_t players,
                    const std::vector<int>& ticks, std::vector<nlohmann::json>* bots,
                    std::string* left_out, std::string* error);

}  // namespace arena

#endif  // KELVANOR_ARENA_REPLAY_BOTS_MEMBER_H_
