/*
 * Routes each event by the entry's player number: 0 or more goes to the game session, -1 to the
 * lobby desk. The session is dereferenced only on the player branch, so it must exist before an
 * entry gets a number.
 */
#include "arena/server/link_router.h"

#include <algorithm>
#include <chrono>

#include "arena/common/terminal_text.h"

namespace arena {

void LinkRouter::onLine(LinkEntry& connection, const std::string& line) {
  if (connection.player >= 0) {
    session_->line(connection.player, line, std::chrono::steady_clock::now());
  } else {
    desk_.line(connection, line);
  }
}

void LinkRouter::onDrop(LinkEntry& connection, const std::string& why) {
  if (connection.player >= 0) {
    session_->left(connection.player, why, std::chrono::steady_clock::now());
  } else {
    // The table reports a drop without a player number only for a named entry, so unnamed ones
    // never reach the desk here.
    desk_.left(connection);
  }
}

bool LinkRouter::isAwaitedBot(const std::vector<int>& lineage) const {
  for (int bot : desk_.lobby().botsAwaited()) {
    // A match anywhere in the lineage is enough: {777, 100, 1} fits a bot with pid 100. The roster
    // is touched only inside the loop, so it may be null while no bot is awaited.
    if (std::find(lineage.begin(), lineage.end(), bots_->pid(bot)) != lineage.end()) return true;
  }
  return false;
}

std::vector<int> LinkRouter::awaitedBotProcesses() const {
  std::vector<int> pids;
  for (int bot : desk_.lobby().botsAwaited()) {
    const std::vector<int> own = bots_->processesOf(bot);
    pids.insert(pids.end(), own.begin(), own.end());
  }
  return pids;
}

std::string LinkRouter::describe(const LinkEntry& connection) const {
  if (connection.player >= 0) {
    // Numbers start at 0 but are logged from 1: player 0 reads "player 1".
    return "player " + std::to_string(connection.player + 1) + " (" +
           printable(session_->referee().standing(connection.player).name) + ")";
  }
  const Lobby::Entry* entry = desk_.lobby().entryOf(connection.id);
  if (entry != nullptr)
    return "joined connection " + std::to_string(connection.id) + " (" + printable(entry->name) +
           ")";
  return "connection " + std::to_string(connection.id);
}

}  // namespace arena
