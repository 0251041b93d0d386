// A line that a bot printed, stamped with the tick at which its line end
// arrived: what the bots' reader keeps and what the replay's bots' member
// stores.
#ifndef KELVANOR_ARENA_COMMON_PRINTED_LINE_H_
#define KELVANOR_ARENA_COMMON_PRINTED_LINE_H_

#include <string>

namespace arena {

struct PrintedLine {
  int tick;
  std::string text;  // without its line end
};

}  // namespace arena

#endif  // KELVANOR_ARENA_COMMON_PRINTED_LINE_H_
