/*
 * Builds the paths of a game's folder and files by joining strings; nothing here touches the disk.
 */
#include "arena/common/run_folder.h"

namespace arena {

RunFolder RunFolder::ofGame(const std::string& out, std::uint64_t seed) {
  return RunFolder(out + "/seed-" + std::to_string(seed), seed);
}

RunFolder RunFolder::ofGameFrom(const std::string& out, std::uint64_t seed, int tick) {
  // The seed goes along apart from the path, so file names carry it without the tick.
  return RunFolder(out + "/seed-" + std::to_string(seed) + "-from-" + std::to_string(tick), seed);
}

std::string RunFolder::playerLog(int place) const {
  // Places count from 0 and names from 1: place 11 gives player-12.log.
  return path_ + "/player-" + std::to_string(place + 1) + ".log";
}

std::string RunFolder::botFolder(int place) const {
  return path_ + "/player-" + std::to_string(place + 1);
}

std::string RunFolder::replay() const {
  return path_ + "/replay-" + std::to_string(seed_) + ".jsonl.gz";
}

std::string RunFolder::viewerPage() const {
  return path_ + "/replay-" + std::to_string(seed_) + ".html";
}

}  // namespace arena
