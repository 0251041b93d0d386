// The pause at the end of every turn, behind a seam of its own: the program
// links turn_pause_system.cpp, which sleeps, and the unit tests link
// turn_pause_memory.cpp, which only counts.
#ifndef KELVANOR_DRIVER_TURN_PAUSE_H_
#define KELVANOR_DRIVER_TURN_PAUSE_H_

namespace kelvanor {

// Blocks the calling thread for `milliseconds`.
void pauseBetweenTurns(int milliseconds);

}  // namespace kelvanor

#endif  // KELVANOR_DRIVER_TURN_PAUSE_H_
