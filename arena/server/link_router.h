// Where what the connection table hears goes: the lines and the drop of a
// player go to the game's session, those of a connection not in the game to
// the lobby desk; and which connections may be the bots awaited, and who a
// connection is for arena.log. It owns none of them.
//
// Single-threaded.
#ifndef KELVANOR_ARENA_SERVER_LINK_ROUTER_H_
#define KELVANOR_ARENA_SERVER_LINK_ROUTER_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arena/bots/bot_roster.h"
#include "arena/game/game_session.h"
#include "arena/server/connection_table.h"
#include "arena/server/lobby_desk.h"

namespace arena {

class LinkRouter : public ConnectionTable::Host {
 public:
  // `desk`, `session` and `bots` must remain live while the router is;
  // the session is null until the game starts, the bots until the arena
  // knows the game's folder. `log` writes a line to arena.log.
  LinkRouter(LobbyDesk& desk, const std::unique_ptr<GameSession>& session,
             const std::unique_ptr<BotRoster>& bots, std::function<void(const std::string&)> log)
      : desk_(desk), session_(session), bots_(bots), log_(std::move(log)) {}

  LinkRouter(const LinkRouter&) = delete;
  LinkRouter& operator=(const LinkRouter&) = delete;

  void onLine(LinkEntry& connection, const std::string& line) override;
  // A player's cloud drifts on ownerless; a place in the lobby is free again.
  void onDrop(LinkEntry& connection, const std::string& why) override;
  bool awaitingBots() const override { return desk_.awaitingBots(); }
  bool isAwaitedBot(const std::vector<int>& lineage) const override;
  std::vector<int> awaitedBotProcesses() const override;
  // Names come from the peers, so they go into the log made printable.
  std::string describe(const LinkEntry& connection) const override;
  void logLine(const std::string& text) override { log_(text); }

 private:
  LobbyDesk& desk_;
  const std::unique_ptr<GameSession>& session_;
  const std::unique_ptr<BotRoster>& bots_;
  std::function<void(const std::string&)> log_;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_SERVER_LINK_ROUTER_H_
