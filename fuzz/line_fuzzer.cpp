// Fuzzes one received line: token cuts with every delimiter and drop choice,
// the cloud parse, and the scoring arithmetic on whatever numbers it yields.
// The first byte picks the delimiter and the drop flag; the rest, up to a NUL
// and at most 255 characters as the line reader delivers it, is the line.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "text/text.h"
#include "world/cloud.h"

namespace {

std::vector<char> lineFrom(const std::uint8_t* data, std::size_t size) {
  std::vector<char> line(data, data + std::min<std::size_t>(size, 255));
  line.push_back('\0');
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char delimiter = (data[0] & 1) ? ' ' : static_cast<char>(data[0] >> 1);
  const bool drop = (data[0] & 0x80) != 0;

  std::vector<char> text = lineFrom(data + 1, size - 1);
  const std::size_t before = std::strlen(text.data());
  for (int cut = 0; cut < 300; ++cut) {
    const std::size_t length = std::strlen(text.data());
    kelvanor::OwnedText token = kelvanor::splitToken(text.data(), delimiter, drop);
    const std::size_t token_length = std::strlen(token.get());
    // A cut never grows the text, and the token is never longer than it was.
    if (std::strlen(text.data()) > before || token_length > length) __builtin_trap();
    if (std::strlen(text.data()) == length) break;  // nothing more comes off
  }

  std::vector<char> fields = lineFrom(data + 1, size - 1);
  kelvanor::Cloud parsed(fields.data(), kelvanor::RAINCLOUD);
  char own_fields[] = "0 0 0 0 200";
  kelvanor::Cloud own(own_fields, kelvanor::THUNDERSTORM);
  parsed.computeScore(&own);
  own.computeScore(&parsed);
  return parsed.getSpeedSquared() == 12345 ? 1 : 0;
}
