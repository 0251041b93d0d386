// A league's results directory, the league's own while it plays there: a
// lock on it for as long as the league or any of its games lives, and its
// folders made and emptied without following a symbolic link. The lock's
// descriptor is close-on-exec, so that no bot holds it; a game's process,
// forked without exec, keeps it. POSIX; single-threaded.
#ifndef KELVANOR_LEAGUE_RESULTS_DIR_H_
#define KELVANOR_LEAGUE_RESULTS_DIR_H_

#include <string>

namespace league {

class ResultsLock {
 public:
  ResultsLock() = default;
  ~ResultsLock();
  ResultsLock(const ResultsLock&) = delete;
  ResultsLock& operator=(const ResultsLock&) = delete;

  // Takes the lock of the existing directory `dir` (its file league.lock,
  // which then names this process); false with `error` set when another
  // league, or a game of one, holds it, or when the lock cannot be taken.
  bool take(const std::string& dir, std::string* error);

 private:
  int fd_ = -1;
};

// Makes the folder `path` if it is missing; false with `error` set when it
// is a symbolic link or not a folder, or cannot be made. Its parent must be
// there.
bool makeOwnFolder(const std::string& path, std::string* error);

// Makes `path` an empty folder of its own (made if missing): what it holds is
// removed without following any link, and a link at `path` itself is refused
// with `error` set, as is anything but a folder.
bool clearOwnFolder(const std::string& path, std::string* error);

}  // namespace league

#endif  // KELVANOR_LEAGUE_RESULTS_DIR_H_
