// The environment a bot's program starts with: the arena's own, with the
// entries the arena gives its bots (the game's clock) in place of any of the
// same name. Free functions over borrowed text; no state.
#ifndef KELVANOR_ARENA_BOTS_BOT_ENVIRONMENT_H_
#define KELVANOR_ARENA_BOTS_BOT_ENVIRONMENT_H_

#include <string>
#include <vector>

namespace arena {

// The variable that tells every bot the arena starts which clock the game
// runs on: "lockstep" or "realtime" (arena/RULES.md, "Clocks"). A bot may
// then leave out a pause between turns that only a realtime game needs.
inline constexpr char kClockVariable[] = "KELVANOR_CLOCK";

// The entry "KELVANOR_CLOCK=CLOCK" for a game on `clock` ("lockstep" or
// "realtime").
std::string clockEntry(const std::string& clock);

// `own` (entries "NAME=value", as the system's environment holds them, up
// to a null pointer; null for none) with every entry of `given` in place of
// those of its name, or after them when there is none; an entry of `given`
// that names nothing (no '=', or '=' first) is left out. Names are compared
// as the bytes they are, as POSIX systems do.
std::vector<std::string> environmentWith(const char* const* own,
                                         const std::vector<std::string>& given);

}  // namespace arena

#endif  // KELVANOR_ARENA_BOTS_BOT_ENVIRONMENT_H_
