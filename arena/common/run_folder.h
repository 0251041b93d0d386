// The folder of one game and every file in it, for the arena that writes
// them and the league that reads them back: OUT/seed-S for a game of seed S,
// OUT/seed-S-from-T for one started from tick T of a replay, each with
// arena.log, summary.json, player-N.log for the N-th bot (and player-N, the
// folder it may write in when it runs in a sandbox), and the replay and
// its viewer page, replay-S.jsonl.gz and replay-S.html. Each run writes the
// folder afresh: none of its files holds what an earlier run wrote.
#ifndef KELVANOR_ARENA_COMMON_RUN_FOLDER_H_
#define KELVANOR_ARENA_COMMON_RUN_FOLDER_H_

#include <cstdint>
#include <string>
#include <utility>

namespace arena {

class RunFolder {
 public:
  RunFolder() = default;
  // The folder at `path` of a game of `seed`.
  RunFolder(std::string path, std::uint64_t seed) : path_(std::move(path)), seed_(seed) {}
  // The folder of a new game of `seed` under `out`.
  static RunFolder ofGame(const std::string& out, std::uint64_t seed);
  // The folder of a game of `seed` started from tick `tick` of a replay:
  // a folder of its own, so that the replay it starts from stays as it is.
  static RunFolder ofGameFrom(const std::string& out, std::uint64_t seed, int tick);

  const std::string& path() const { return path_; }
  std::string arenaLog() const { return path_ + "/arena.log"; }
  std::string summary() const { return path_ + "/summary.json"; }
  // The log of the bot at `place` among the arena's bots, from 0.
  std::string playerLog(int place) const;
  // The folder of the bot at `place` that its sandbox lets it write in,
  // player-N beside its log.
  std::string botFolder(int place) const;
  std::string replay() const;
  std::string viewerPage() const;

  // Makes the folder, or removes from it what an earlier run wrote there:
  // the files arena.log, summary.json, the replay and its page and
  // player-N.log, and the folders player-N, for every N, so that no log of
  // the run to come goes on from another's. Other entries are left, and an
  // entry of one of those names that no run writes (a link, a folder for a
  // file). No symbolic link is followed; a run folder that is one is refused.
  // Returns the count of entries removed, or -1 with `error` set.
  int makeAfresh(std::string* error) const;

 private:
  std::string path_;
  std::uint64_t seed_ = 0;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_COMMON_RUN_FOLDER_H_
