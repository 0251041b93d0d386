#include "text/text.h"

#include <cstring>

namespace kelvanor {

namespace {

// The one place that allocates a text: `length` characters and a NUL.
OwnedText copyCharacters(const char* from, std::size_t length) {
  OwnedText result(new char[length + 1]);
  std::memcpy(result.get(), from, length);
  result[length] = '\0';
  return result;
}

}  // namespace

OwnedText copyText(const char* text) { return copyCharacters(text, std::strlen(text)); }

OwnedText splitToken(char* text, char delimiter, bool drop) {
  const std::size_t len = std::strlen(text);
  if (len == 0) return copyCharacters(text, 0);

  std::size_t n = 1;
  while (n < len && text[n] != delimiter) ++n;
  if (n == len) return copyCharacters(text, len);

  OwnedText token = copyCharacters(text, n);
  // Move the remainder, with its terminating NUL, to the front of the array.
  const std::size_t from = drop ? n + 1 : n;
  std::memmove(text, text + from, len - from + 1);
  return token;
}

OwnedText substring(const char* text, std::int32_t start, std::int32_t length) {
  if (length == -1) length = static_cast<std::int32_t>(std::strlen(text)) - start;
  return copyCharacters(text + start, static_cast<std::size_t>(length));
}

OwnedText substringFrom(const char* text, std::int32_t start) { return substring(text, start, -1); }

}  // namespace kelvanor
