// Reads a replay file of format 1 (JSON lines) or 2 (gzip members with an
// index, REPLAY_FORMAT.md) and gives its ticks as format 1 records, every
// cloud in each. A format 2 replay is decoded a segment at a time: reading
// one tick decompresses the one segment that holds it. The reader owns the
// file's bytes; single-threaded.
#ifndef KELVANOR_ARENA_REPLAY_READER_H_
#define KELVANOR_ARENA_REPLAY_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace arena {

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
  // replay, one of a format this reader does not know, or cut short.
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
  // The tick numbers the replay holds, in order.
  const std::vector<int>& ticks() const { return ticks_; }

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
  struct Segment {
    std::uint64_t offset;
    std::uint64_t bytes;
    int first_tick;
    int ticks;
  };

  bool openLines(std::string* error);
  bool openMembers(std::string* error);
  // The records of segment `index`, every one made whole.
  bool decodeSegment(std::size_t index, std::vector<nlohmann::json>* records, std::string* error);
  // The parsed `lines` of `segment`: its keyframe and its deltas, each made
  // into a record with every cloud, appended to `records`.
  bool makeWhole(const Segment& segment, const std::string& where,
                 std::vector<nlohmann::json>* lines, std::vector<nlohmann::json>* records,
                 std::string* error);

  std::string bytes_;
  int format_ = 0;
  nlohmann::json header_;
  nlohmann::json footer_;
  std::vector<int> ticks_;
  std::vector<nlohmann::json> bots_;
  std::vector<nlohmann::json> line_ticks_;  // format 1: the tick records
  std::vector<Segment> segments_;           // format 2
  std::size_t segments_decoded_ = 0;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_REPLAY_READER_H_
