// The SHA-256 of a bot's program, which the standing league keeps with each
// version of a bot so that a version can be told by what it ran. Pure but
// for the reading of the file; the digest is OpenSSL's.
#ifndef KELVANOR_LEAGUE_PROGRAM_DIGEST_H_
#define KELVANOR_LEAGUE_PROGRAM_DIGEST_H_

#include <string>
#include <string_view>

namespace league {

// The SHA-256 of `bytes` in lower-case hexadecimal.
std::string sha256Hex(std::string_view bytes);

// The SHA-256 of the program that `command` names: its first word, taken
// relative to `folder` when it is not absolute, and the file there, read
// whole up to 1 GiB. Empty when the first word names no regular file (a
// program found on the PATH, a file too large).
std::string programDigest(const std::string& command, const std::string& folder);

}  // namespace league

#endif  // KELVANOR_LEAGUE_PROGRAM_DIGEST_H_
