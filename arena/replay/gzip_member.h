// Gzip members (RFC 1952) made and read with zlib, for the replay file: a
// series of members that a reader can decompress one at a time.
//
// Every member is written with the same header whatever the platform (no
// time, no name, operating system 255, "unknown"), so that the same input
// gives the same bytes on every platform with the same zlib. Single-threaded;
// a GzipWriter owns its zlib stream.
#ifndef KELVANOR_ARENA_REPLAY_GZIP_MEMBER_H_
#define KELVANOR_ARENA_REPLAY_GZIP_MEMBER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace arena {

// The deflate level of every member: zlib's default, a good trade of time
// for size on the replay's text.
constexpr int kGzipLevel = 6;

// The index trailer: an empty gzip member whose extra field "KI" holds the
// byte offset of the index member, always this many bytes.
constexpr std::size_t kIndexTrailerBytes = 34;

// Compresses one member, a piece at a time.
class GzipWriter {
 public:
  GzipWriter();
  ~GzipWriter();
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;

  // Starts a member; what add and finish make is appended to `out`, which
  // must remain live until finish.
  void begin(std::string* out);
  void add(const char* data, std::size_t size);
  void add(const std::string& text) { add(text.data(), text.size()); }
  // Ends the member; false when zlib failed (the member is then unusable).
  bool finish();
  bool open() const { return out_ != nullptr; }

 private:
  struct Stream;
  bool pump(int flush);
  std::unique_ptr<Stream> stream_;
  std::string* out_ = nullptr;
  bool failed_ = false;
};

// The member at the start of `data` (`size` bytes), decompressed into `out`.
// `used`, when given, receives the member's length. At most `max_bytes` are
// decompressed: a member that holds more is refused as soon as its output
// passes them, so that `out` never grows by more than `max_bytes` whatever
// the member claims. False with `error` set when the bytes are not one whole
// gzip member ("cut short", "damaged", "not gzip data") or inflate past the
// ceiling ("inflates past 32 MiB"); `out` then holds what could be
// decompressed, at most `max_bytes`.
bool gunzipMember(const unsigned char* data, std::size_t size, std::size_t max_bytes,
                  std::string* out, std::size_t* used, std::string* error);

// A count of bytes for a message: "32 MiB" when it is whole mebibytes,
// otherwise "1000 bytes".
std::string bytesText(std::uint64_t bytes);

// The trailer that points to the index member at `index_offset`.
std::string indexTrailer(std::uint64_t index_offset);

// Reads the trailer from the last kIndexTrailerBytes of a file. False when
// those bytes are not a trailer (a file cut short, or not a replay).
bool readIndexTrailer(const unsigned char* trailer, std::uint64_t* index_offset);

// The trailer that points to the member of what the bots said and their
// reply times, which lies between the index member and this trailer; it
// comes just before the index trailer, and has the same size, with the
// subfield "KB" in place of "KI".
std::string botsTrailer(std::uint64_t bots_offset);
bool readBotsTrailer(const unsigned char* trailer, std::uint64_t* bots_offset);

}  // namespace arena

#endif  // KELVANOR_ARENA_REPLAY_GZIP_MEMBER_H_
