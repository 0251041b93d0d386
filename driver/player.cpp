/*
 * Drives one game over a single connection: every turn readState returns the own cloud, and the
 * list, kept from turn to turn, rescores against it and acts.
 */
#include "driver/player.h"

#include <cstring>
#include <iostream>
#include <memory>

#include "driver/turn_pause.h"
#include "link/connection.h"
#include "link/protocol.h"
#include "link/state_reader.h"
#include "world/cloud.h"
#include "world/cloud_list.h"

namespace kelvanor {

int playGame(const char* host) {
  auto list = std::make_unique<CloudList>();
  Connection c(host);

  c.sendText(kNameLine);
  OwnedText line = c.readLine(kLineFeed);
  std::cout << line.get() << '\n' << std::flush;
  // A lost link ends the wait too; the loop below then still tries one state read, and its null
  // ends the run.
  while (std::strcmp(line.get(), kStartSignal) != 0 && c.isConnected()) {
    line.reset();
    line = c.readLine(kLineFeed);
  }
  line.reset();

  while (std::unique_ptr<Cloud> my_cloud = readState(c, *list)) {
    list->rescore(my_cloud.get());
    list->act(c, my_cloud.get());
    my_cloud.reset();
    pauseBetweenTurns(kTurnPauseMilliseconds);
  }

  list.reset();
  return 0;
}

}  // namespace kelvanor
