// The folder of one game and every file in it, for the arena that writes
// them and the league that reads them back: OUT/seed-S for a game of seed S,
// OUT/seed-S-from-T for one started from tick T of a replay, each with
// arena.log, summary.json, player-N.log for the N-th bot (and player-N, the
// folder it may write in when it runs in a sandbox), and the replay and
// its viewer page, replay-S.jsonl.gz and replay-S.html.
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

 private:
  std::string path_;
  std::uint64_t seed_ = 0;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_COMMON_RUN_FOLDER_H_
