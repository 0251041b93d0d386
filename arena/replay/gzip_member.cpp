#include "arena/replay/gzip_member.h"

#include <zlib.h>

#include <cstring>

namespace arena {

struct GzipWriter::Stream {
  z_stream z{};
  gz_header header{};
  bool initialised = false;
};

GzipWriter::GzipWriter() : stream_(new Stream) {}

GzipWriter::~GzipWriter() {
  if (stream_->initialised) deflateEnd(&stream_->z);
}

void GzipWriter::begin(std::string* out) {
  out_ = out;
  failed_ = false;
  Stream& s = *stream_;
  if (s.initialised) {
    failed_ = deflateReset(&s.z) != Z_OK;
  } else {
    // 15 + 16: a window of 32 KiB with a gzip header and trailer.
    failed_ = deflateInit2(&s.z, kGzipLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK;
    s.initialised = !failed_;
  }
  if (failed_) return;
  s.header = gz_header{};
  s.header.time = 0;
  s.header.os = 255;
  // The header is taken at the first deflate call, so it stays live in Stream.
  failed_ = deflateSetHeader(&s.z, &s.header) != Z_OK;
}

bool GzipWriter::pump(int flush) {
  z_stream& z = stream_->z;
  unsigned char chunk[16384];
  for (;;) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    const int status = deflate(&z, flush);
    if (status == Z_STREAM_ERROR) return false;
    out_->append(reinterpret_cast<const char*>(chunk), sizeof chunk - z.avail_out);
    if (flush == Z_FINISH ? status == Z_STREAM_END : z.avail_out != 0) return true;
  }
}

void GzipWriter::add(const char* data, std::size_t size) {
  if (out_ == nullptr || failed_) return;
  z_stream& z = stream_->z;
  // zlib counts in unsigned int: a large text goes in pieces.
  while (size > 0 && !failed_) {
    const std::size_t piece = size < (1u << 30) ? size : (1u << 30);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(piece);
    failed_ = !pump(Z_NO_FLUSH);
    data += piece;
    size -= piece;
  }
}

bool GzipWriter::finish() {
  if (out_ == nullptr) return false;
  z_stream& z = stream_->z;
  z.next_in = nullptr;
  z.avail_in = 0;
  const bool ok = !failed_ && pump(Z_FINISH);
  out_ = nullptr;
  return ok;
}

bool gunzipMember(const unsigned char* data, std::size_t size, std::size_t max_bytes,
                  std::string* out, std::size_t* used, std::string* error) {
  if (size < 18 || data[0] != 0x1f || data[1] != 0x8b) {
    *error = size < 18 ? "cut short" : "not gzip data";
    return false;
  }
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) {
    *error = "zlib could not start";
    return false;
  }
  unsigned char chunk[65536];
  std::size_t left = size;
  const unsigned char* at = data;
  std::size_t produced = 0;
  bool too_large = false;
  int status = Z_OK;
  while (status == Z_OK) {
    if (z.avail_in == 0 && left > 0) {
      const std::size_t piece = left < (1u << 30) ? left : (1u << 30);
      z.next_in = const_cast<Bytef*>(at);
      z.avail_in = static_cast<uInt>(piece);
      at += piece;
      left -= piece;
    }
    // Room for what is left under the ceiling and one byte more, the byte
    // that tells a member of exactly `max_bytes` from a larger one.
    const std::size_t room = max_bytes - produced;
    z.next_out = chunk;
    z.avail_out = static_cast<uInt>(room < sizeof chunk ? room + 1 : sizeof chunk);
    const std::size_t offered = z.avail_out;
    status = inflate(&z, Z_NO_FLUSH);
    const std::size_t got = offered - z.avail_out;
    if (got > room) {
      out->append(reinterpret_cast<const char*>(chunk), room);
      too_large = true;
      break;
    }
    out->append(reinterpret_cast<const char*>(chunk), got);
    produced += got;
    if (status == Z_BUF_ERROR && z.avail_in == 0 && left == 0) break;  // input ran out
  }
  const std::size_t consumed = size - left - z.avail_in;
  inflateEnd(&z);
  if (too_large) {
    *error = "inflates past " + bytesText(max_bytes);
    return false;
  }
  if (status != Z_STREAM_END) {
    *error = status == Z_BUF_ERROR ? "cut short" : "damaged";
    return false;
  }
  if (used != nullptr) *used = consumed;
  return true;
}

std::string bytesText(std::uint64_t bytes) {
  constexpr std::uint64_t kMebibyte = std::uint64_t{1} << 20;
  if (bytes != 0 && bytes % kMebibyte == 0) return std::to_string(bytes / kMebibyte) + " MiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

namespace {

// The trailer's bytes but for the offset: a gzip header with only FEXTRA set,
// the extra field (XLEN 12: subfield "KI" of 8 bytes), then the deflate data
// of nothing (one final fixed block, 03 00) and the CRC-32 and size of nothing.
constexpr unsigned char kTrailerHead[] = {0x1f, 0x8b, 0x08, 0x04, 0,   0,   0, 0,
                                          0,    0xff, 12,   0,    'K', 'I', 8, 0};
constexpr unsigned char kTrailerTail[] = {0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
static_assert(sizeof kTrailerHead + 8 + sizeof kTrailerTail == kIndexTrailerBytes,
              "the trailer's size is fixed");

}  // namespace

std::string indexTrailer(std::uint64_t index_offset) {
  std::string trailer(reinterpret_cast<const char*>(kTrailerHead), sizeof kTrailerHead);
  for (int i = 0; i < 8; ++i) {
    trailer.push_back(static_cast<char>((index_offset >> (8 * i)) & 0xff));  // little-endian
  }
  trailer.append(reinterpret_cast<const char*>(kTrailerTail), sizeof kTrailerTail);
  return trailer;
}

bool readIndexTrailer(const unsigned char* trailer, std::uint64_t* index_offset) {
  if (std::memcmp(trailer, kTrailerHead, sizeof kTrailerHead) != 0) return false;
  const unsigned char* tail = trailer + sizeof kTrailerHead + 8;
  if (std::memcmp(tail, kTrailerTail, sizeof kTrailerTail) != 0) return false;
  std::uint64_t offset = 0;
  for (int i = 7; i >= 0; --i) offset = (offset << 8) | trailer[sizeof kTrailerHead + i];
  *index_offset = offset;
  return true;
}

namespace {

// The trailer with subfield `name` in place of "KI".
std::string namedTrailer(char name, std::uint64_t offset) {
  std::string trailer = indexTrailer(offset);
  trailer[13] = name;
  return trailer;
}

bool readNamedTrailer(char name, const unsigned char* trailer, std::uint64_t* offset) {
  unsigned char copy[kIndexTrailerBytes];
  std::memcpy(copy, trailer, kIndexTrailerBytes);
  if (copy[13] != static_cast<unsigned char>(name)) return false;
  copy[13] = 'I';
  return readIndexTrailer(copy, offset);
}

}  // namespace

std::string botsTrailer(std::uint64_t bots_offset) { return namedTrailer('B', bots_offset); }

bool readBotsTrailer(const unsigned char* trailer, std::uint64_t* bots_offset) {
  return readNamedTrailer('B', trailer, bots_offset);
}

}  // namespace arena
