// Text from elsewhere (a player's NAME, a label or command from a league's
// folder, a replay's header) made safe to print on a terminal: nothing in it
// can move the cursor, clear the screen or set the window's title.
#ifndef KELVANOR_ARENA_COMMON_TERMINAL_TEXT_H_
#define KELVANOR_ARENA_COMMON_TERMINAL_TEXT_H_

#include <string>
#include <string_view>

namespace arena {

// `text` with every byte a terminal could take as a control written out
// instead: the C0 controls and DEL as "\x1b" (tab and line feed too, so a
// label stays on its line and in its column), a byte that is not part of
// valid UTF-8 as "\xff", and the C1 controls (U+0080 to U+009F) as "\u009b".
// A backslash is kept as it is; every other character too.
std::string printable(std::string_view text);

}  // namespace arena

#endif  // KELVANOR_ARENA_COMMON_TERMINAL_TEXT_H_
