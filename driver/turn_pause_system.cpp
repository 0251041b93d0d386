/*
 * Puts the calling thread to sleep for at least the given time.
 */
#include <chrono>
#include <thread>

#include "driver/turn_pause.h"

namespace kelvanor {

void pauseBetweenTurns(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace kelvanor
