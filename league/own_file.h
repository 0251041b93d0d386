// Files in a folder the league writes, its results directory or a plan's
// folder, which may come from elsewhere: each is opened without following a
// symbolic link and read only when it is a regular file of bounded size, so
// that a link left in the folder can make the league neither write nor cut a
// file elsewhere, nor read a device or a pipe. An OwnFile owns the file it
// has open. Single-threaded; one implementation file per platform.
#ifndef KELVANOR_LEAGUE_OWN_FILE_H_
#define KELVANOR_LEAGUE_OWN_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace league {

enum class ReadOutcome {
  READ,     // the file's text is in `text`
  MISSING,  // nothing is at the path
  REFUSED,  // a link, not a regular file, larger than the limit or unreadable: `error` says which
};

// The whole text of the regular file at `path`, of at most `limit` bytes.
ReadOutcome readOwnFile(const std::string& path, std::uint64_t limit, std::string* text,
                        std::string* error);

class OwnFile {
 public:
  enum class Mode {
    APPEND,   // written at its end
    REPLACE,  // cut to nothing first
  };

  OwnFile();
  ~OwnFile();
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;

  // Opens the regular file at `path`, made if missing; false with `error` set
  // when the path is a symbolic link or not a regular file, or cannot be
  // opened. A file open before is closed first.
  bool open(const std::string& path, Mode mode, std::string* error);
  bool isOpen() const;
  // Writes all of `bytes`; false when they could not be written.
  bool write(std::string_view bytes);
  // Cuts the file to its first `size` bytes.
  bool truncate(std::uint64_t size);
  // False when what was written may not all be in the file.
  bool close();

 private:
  struct System;  // the platform's handle of the open file
  std::unique_ptr<System> system_;
};

// Writes `text` as the whole file at `path`, through OwnFile.
bool writeOwnFile(const std::string& path, std::string_view text, std::string* error);

}  // namespace league

#endif  // KELVANOR_LEAGUE_OWN_FILE_H_
