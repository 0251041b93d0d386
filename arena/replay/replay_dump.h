// `arena dump`: the ticks of a replay as JSON lines, one tick record a line,
// every cloud in it, as format 1 writes them (REPLAY_FORMAT.md, "Tick"), so
// that a replay can be read with a JSON tool and no reader of its own. The
// replay is read by ReplayReader under its bounds; one tick is held at a
// time. Single-threaded.
#ifndef KELVANOR_ARENA_REPLAY_REPLAY_DUMP_H_
#define KELVANOR_ARENA_REPLAY_REPLAY_DUMP_H_

#include <iosfwd>
#include <string>
#include <vector>

namespace arena {

// What `arena dump --help` prints.
std::string dumpUsage();

// What to dump: the replay, and its ticks from `first` to `last` (both
// held; by default every tick).
struct DumpRequest {
  std::string replay;
  long long first = 0;
  long long last = -1;    // -1: to the replay's last tick
  bool one_tick = false;  // --tick N: the replay must hold tick N
  bool help = false;
};

// Reads the words after "dump" into `request`; false with `error` saying
// which word is wrong.
bool parseDumpRequest(const std::vector<std::string>& words, DumpRequest* request,
                      std::string* error);

// Runs `arena dump` with the words after "dump": the ticks asked for go to
// `out`, one line each, in tick order; messages go to `err`, each one line
// opened with "arena: ". Returns the exit status: 0 when every tick asked for was
// written; 2 for a word it does not take, a file it refuses (no replay,
// beyond a bound, damaged), or ticks the replay does not hold, the ticks
// before a damaged segment having been written; 1 when `out` fails.
int runDump(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

}  // namespace arena

#endif  // KELVANOR_ARENA_REPLAY_REPLAY_DUMP_H_
