// Owned NUL-terminated texts and the three cuts the protocol reader needs.
//
// Every function here hands out a new array that the caller owns; none of them
// keeps a reference to its argument. Single-threaded use only, like the rest of
// the player.
#ifndef KELVANOR_TEXT_TEXT_H_
#define KELVANOR_TEXT_TEXT_H_

#include <cstdint>
#include <memory>

namespace kelvanor {

// A NUL-terminated array of 8-bit characters allocated with new[].
using OwnedText = std::unique_ptr<char[]>;

// Returns a new copy of `text` up to and including its first NUL.
OwnedText copyText(const char* text);

// Cuts the first token off the front of `text` in place and returns it.
//
// The cut is at the first `delimiter` found at index 1 or later; the character
// at index 0 always belongs to the token. With no such delimiter the token is a
// copy of the whole text and `text` is left unchanged. Otherwise `text` keeps
// what followed the delimiter, preceded by the delimiter itself when `drop` is
// false. `text` keeps its address and never grows.
// REQUIRES: `text` is modifiable and NUL-terminated.
OwnedText splitToken(char* text, char delimiter, bool drop);

// Returns a copy of `length` characters of `text` starting at index `start`;
// a `length` of -1 copies the rest of the text.
// REQUIRES: 0 <= start <= strlen(text), and length is -1 or
// 0 <= length <= strlen(text) - start. Neither bound is tested.
OwnedText substring(const char* text, std::int32_t start, std::int32_t length);

// Same as substring(text, start, -1).
// REQUIRES: 0 <= start <= strlen(text).
OwnedText substringFrom(const char* text, std::int32_t start);

}  // namespace kelvanor

#endif  // KELVANOR_TEXT_TEXT_H_
