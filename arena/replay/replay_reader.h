// Reads a replay file of format 1 (JSON lines) or 2 (gzip members with an
// index, REPLAY_FORMAT.md) and gives its ticks as format 1 records, every
// cloud in each. A format 2 replay is decoded a segment at a time: reading
// one tick decompresses the one segment that holds it (replay_segment.h). A
// replay comes from anyone: the reader holds to the bounds below ("Bounds a
// reader holds to", REPLAY_FORMAT.md), and every count and offset of the
// header and the index is checked (replay_index.h) before anything is sized
// from it. The reader owns the file's bytes; single-threaded.
#ifndef KELVANOR_ARENA_REPLAY_REPLAY_READER_H_
#define KELVANOR_ARENA_REPLAY_REPLAY_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "arena/replay/replay_index.h"

namespace arena {

// The bounds of a replay a reader takes (REPLAY_FORMAT.md lists them).
// The file: a regular file of at most this many bytes.
constexpr std::uint64_t kMaxReplayFileBytes = std::uint64_t{256} << 20;
// What one member may inflate to: the header's, and each other's (a
// segment, the index, the bots'). A line of format 1 is held to the second.
constexpr std::size_t kMaxHeaderMemberBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxMemberBytes = std::size_t{32} << 20;
constexpr std::size_t kMaxReplayLineBytes = kMaxMemberBytes;
// What the records of one member (or of a format 1 file) may take once
// parsed, as the reader reckons it from the text before parsing (64 bytes an
// object, array or key, 16 any other value, and the text of long strings):
// JSON text of small values takes several times its bytes in memory.
constexpr std::size_t kMaxMemberJsonBytes = std::size_t{128} << 20;
// The header's numbers: `rules.tick_limit` (as `--ticks` allows) and the
// players (as many as there may be clouds).
constexpr int kMaxReplayTickLimit = 100000000;
constexpr std::size_t kMaxReplayPlayers = 20000;
// The least bytes of a gzip member (a header of 10, an empty block of 2, a
// trailer of 8), so a file of N bytes holds at most N / 20 segments.
constexpr std::size_t kMinMemberBytes = 20;

// The bytes of the regular file at `path`, at most `max_bytes`, into
// `bytes`. A FIFO, a directory or a device is refused without a byte read
// from it (so without blocking), and so is a file larger than `max_bytes`,
// before it is read. False with `error` saying why.
bool readRegularFile(const std::string& path, std::uint64_t max_bytes, std::string* bytes,
                     std::string* error);

// The bytes of a format 2 replay without the bots' member and its trailer:
// what the seed and the players' commands decide, the same for the same
// game on any platform. Other bytes come back as they are.
std::string replayWithoutBots(const std::string& bytes);

class ReplayReader {
 public:
  ReplayReader() = default;
  ReplayReader(const ReplayReader&) = delete;
  ReplayReader& operator=(const ReplayReader&) = delete;

  // Reads the replay at `path`. False with `error` saying why when it is no
  // regular file, no replay, one of a format this reader does not know, cut
  // short, or beyond a bound of the reader.
  bool open(const std::string& path, std::string* error);
  // The same for the bytes of a replay file.
  bool openBytes(std::string bytes, std::string* error);

  int format() const { return format_; }
  const nlohmann::json& header() const { return header_; }
  // The footer record; null when the replay has none.
  const nlohmann::json& footer() const { return footer_; }
  // The records of the bots' member (format 2): what the bots printed and
  // their reply times, the "bots" record first; empty when there is none.
  const std::vector<nlohmann::json>& bots() const { return bots_; }
  // Why the bots' member was left out when it broke a bound ("the bots'
  // lines are left out: ..."); empty when it was read or there is none.
  const std::string& botsLeftOut() const { return bots_left_out_; }
  // The tick numbers the replay holds, in order.
  const std::vector<int>& ticks() const { return ticks_; }
  // The world's digest at each of those ticks (world_digest.h), as the
  // index gives them; empty for a replay written before them, or format 1.
  const std::vector<std::uint64_t>& digests() const { return digests_; }

  // The record of tick `tick` with every cloud, as format 1 writes it. False
  // with `error` set when the replay has no such tick or its segment is
  // damaged.
  bool readTick(int tick, nlohmann::json* record, std::string* error);
  // Calls `visit` with the record of every tick from the first to `last`,
  // in order, each segment decoded once; stops when `visit` returns false.
  // False with `error` set when a segment is damaged (or `visit` said stop:
  // then `error` is what it left there).
  bool forEachTick(int last, const std::function<bool(nlohmann::json& record)>& visit,
                   std::string* error);
  // Every record as format 1 holds them: the header, every tick, the footer
  // when there is one.
  bool readAll(std::vector<nlohmann::json>* records, std::string* error);

  // Segments decompressed so far (format 2), for telling what a read cost.
  std::size_t segmentsDecoded() const { return segments_decoded_; }

 private:
  bool openLines(std::string* error);
  // The header, then the index and the bots' member where the trailers put
  // them, each checked (replay_index.h, bots_member.h) before it is kept.
  bool openMembers(std::string* error);
  // Calls `emit` with each record of segment `index` in turn, made whole
  // (replay_segment.h), until it returns false. False with `error` set when
  // the segment is damaged or does not match its entry in the index.
  bool decodeSegment(std::size_t index, const std::function<bool(nlohmann::json&)>& emit,
                     std::string* error);

  std::string bytes_;
  int format_ = 0;
  nlohmann::json header_;
  nlohmann::json footer_;
  std::vector<int> ticks_;
  std::vector<std::uint64_t> digests_;
  std::vector<nlohmann::json> bots_;
  std::string bots_left_out_;
  std::vector<nlohmann::json> line_ticks_;  // format 1: the tick records
  std::vector<ReplaySegment> segments_;     // format 2
  std::size_t segments_decoded_ = 0;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_REPLAY_REPLAY_READER_H_
