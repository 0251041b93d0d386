// The turn pause for unit tests: records the pause and returns at once.

#include "driver/turn_pause_memory.h"

#include "driver/turn_pause.h"

namespace kelvanor {

namespace {
std::vector<int> g_pauses;
}  // namespace

void pauseBetweenTurns(int milliseconds) { g_pauses.push_back(milliseconds); }

const std::vector<int>& pausesTaken() { return g_pauses; }

void resetPauses() { g_pauses.clear(); }

}  // namespace kelvanor
