// Test view of the counting pause (turn_pause_memory.cpp).
#ifndef KELVANOR_DRIVER_TURN_PAUSE_MEMORY_H_
#define KELVANOR_DRIVER_TURN_PAUSE_MEMORY_H_

#include <vector>

namespace kelvanor {

// The length of every pause asked for since the last reset, in order.
const std::vector<int>& pausesTaken();
void resetPauses();

}  // namespace kelvanor

#endif  // KELVANOR_DRIVER_TURN_PAUSE_MEMORY_H_
