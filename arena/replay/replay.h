// The replay file, format 2: gzip members of JSON lines, one header member,
// one member per segment of ticks (a keyframe of every cloud, then the
// changes of each tick after it), one member with the footer and the index
// of the segments, and a trailer that points to that index, so that a reader
// can seek to any tick by decompressing one segment. REPLAY_FORMAT.md beside
// this file describes every byte. The writer owns its file; single-threaded.
#ifndef KELVANOR_ARENA_REPLAY_REPLAY_H_
#define KELVANOR_ARENA_REPLAY_REPLAY_H_

#include <cstdint>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "arena/common/printed_line.h"
#include "arena/game/referee.h"
#include "arena/game/simulation.h"
#include "arena/replay/gzip_member.h"
#include "kelvanor_version.h"

namespace arena {

constexpr int kReplayFormatVersion = 2;
constexpr const char* kArenaVersion = KELVANOR_VERSION;
// Ticks in a segment unless told otherwise: a reader seeking decodes one
// keyframe and at most this many less one sets of changes: at 10, a viewer
// seeks in a game of 10,000 clouds in about 0.1 s (BENCHMARKS.md).
constexpr int kDefaultKeyframeEvery = 10;
constexpr int kMaxKeyframeEvery = 100000;

nlohmann::json rulesJson(const Rules& rules);
// The header and the footer records, as the replay has them (the live view
// streams the same records). `from`, when not null, is the replay and tick
// the game started from.
nlohmann::json headerRecord(std::uint64_t seed, const std::string& clock, const Rules& rules,
                            const nlohmann::json& players, int keyframe_every,
                            const nlohmann::json& from = nullptr);
nlohmann::json footerRecord(const nlohmann::json& footer);
// The rules of a replay's header, every field of rulesJson; false with
// `error` naming the first that is missing or not a number.
bool rulesFromJson(const nlohmann::json& json, Rules* rules, std::string* error);
nlohmann::json eventsJson(const std::vector<Event>& events);
// Appends the record of a tick with every cloud, without its line feed: the
// clouds after the tick, the commands received since the tick before and
// the tick's events. Format 1's tick record, and format 2's keyframe.
void appendTickRecord(std::string* out, const Simulation& world,
                      const std::vector<CommandRecord>& commands,
                      const std::vector<Event>& events);

// The arena's working folder, absolute, as UTF-8 (the folder its bots run
// in); empty when the system cannot tell it.
std::string workingFolder();

// One player's part of the bots' member: its reply time at each tick from
// the first of the game, from
// the state sent to the next line received, in milliseconds (negative: no
// state that tick, or no reply), and the lines its program printed, with
// the bytes cut by tick (see arena/bots/bot_lines.h), none when its output
// was not read.
struct BotRecord {
  int player;
  std::vector<double> reply_ms;  // by tick from the game's first
  struct Output {
    const std::vector<PrintedLine>& lines;
    const std::map<int, std::uint64_t>& cut;  // bytes cut, by tick
    std::uint64_t kept_bytes;
    std::uint64_t cut_bytes;
  };
  std::optional<Output> output;
};

// The bots' member as JSON lines: one "bots" record with the bounds, the
// time-out a reply is held against and each player's reply times and
// totals, then an "output" record for each player and tick that has lines
// or cut bytes, in tick order. REPLAY_FORMAT.md describes them. `folder`
// is the working folder the bots' commands ran in (absolute), so that a
// reader can run them again from anywhere; it is left out when empty.
std::string botRecords(int first_tick, double turn_timeout_ms, std::size_t output_tick_bytes,
                       std::uint64_t output_game_bytes, const std::vector<BotRecord>& players,
                       const std::string& folder = workingFolder());

// The "output" records of the live view's stream for `lines` from index
// `from` on, printed by player `player`'s program: one record per tick in
// the order the lines came, without a line feed, shaped as the bots'
// member's (with no bytes cut: those come with the file).
std::vector<std::string> liveOutputRecords(int player, const std::vector<PrintedLine>& lines,
                                           std::size_t from);

class ReplayWriter {
 public:
  // Opens `path` for writing; ok() tells whether it could. A segment holds
  // `keyframe_every` ticks (1 to kMaxKeyframeEvery).
  explicit ReplayWriter(const std::string& path, int keyframe_every = kDefaultKeyframeEvery);
  ReplayWriter(const ReplayWriter&) = delete;
  ReplayWriter& operator=(const ReplayWriter&) = delete;
  // Whether the file opened and every write so far went through.
  bool ok() const { return ok_; }

  // `from`, when not null, is the replay and tick the game started from.
  void header(std::uint64_t seed, const std::string& clock, const Rules& rules,
              const nlohmann::json& players, const nlohmann::json& from = nullptr);
  void tick(const Simulation& world, const std::vector<CommandRecord>& commands,
            const std::vector<Event>& events);
  // Ends the file: the last segment, the footer with the index, the member
  // of `bots` (JSON lines of botRecords(), none when empty) with its
  // trailer, and the index trailer. False when any of the file could not be
  // written.
  bool footer(const nlohmann::json& footer, const std::string& bots = std::string());

 private:
  // A cloud as the replay last showed it: its numbers rounded as written.
  struct Shown {
    int id;
    Kind kind;
    int owner;
    double numbers[5];  // vapour, vx, vy, x, y
  };

  void appendDelta(const Simulation& world, const std::vector<CommandRecord>& commands,
                   const std::vector<Event>& events);
  void appendTracks(const Simulation& world);
  void endSegment();
  void flushMember();

  std::ofstream out_;
  bool ok_;
  int keyframe_every_;
  GzipWriter gzip_;
  std::string member_;         // compressed bytes not yet written
  std::uint64_t written_ = 0;  // bytes handed to the file
  std::uint64_t segment_offset_ = 0;
  int segment_first_tick_ = 0;
  int segment_ticks_ = 0;
  nlohmann::json segments_ = nlohmann::json::array();
  std::vector<std::pair<int, int>> players_;  // (number, cloud id) in the header's order
  std::vector<std::string> tracks_;           // per player, its entries so far
  std::string digests_;                       // the world's digest of each tick so far
  std::vector<Shown> shown_;                  // in id order
  std::vector<Shown> next_shown_;
  std::string record_;  // kept between ticks, so that its memory is too
};

}  // namespace arena

#endif  // KELVANOR_ARENA_REPLAY_REPLAY_H_
