/*
 * Runs the wait before a game: a line is answered with an error or, for a first NAME, becomes a
 * claim on a place in the lobby. join() and left() end in progress(), which starts the bots due
 * and tells the host once the lobby is complete; after botEnded() the caller has to run it. Only
 * close() ends the wait, so the host is expected to call it from startOrGiveUp().
 */
#include "arena/server/lobby_desk.h"

#include <algorithm>

#include "arena/game/protocol.h"
#include "arena/game/referee.h"

namespace arena {

LobbyDesk::LobbyDesk(int bots, int by_hand, int join_timeout_ms, Outbox* outbox,
                     LinkRegistry* links, Host* host)
    : lobby_(bots, by_hand),
      join_timeout_ms_(join_timeout_ms),
      outbox_(outbox),
      links_(links),
      host_(host) {}

void LobbyDesk::open(std::chrono::steady_clock::time_point now) {
  deadline_ = now + std::chrono::milliseconds(join_timeout_ms_);
  progress();
}

void LobbyDesk::line(LinkEntry& entry, const std::string& line) {
  ++entry.commands;
  const Command command = parseCommand(line);
  switch (command.type) {
    case Command::NAME:
      if (entry.named) {
        badCommand(entry, "NAME is sent once");
      } else {
        join(entry, command.name);
      }
      return;
    case Command::GET_STATE:
      badCommand(entry, "the game has not started");
      return;
    case Command::WIND:
      badCommand(entry, "WIND needs a cloud in a running game");
      return;
    case Command::INVALID:
      break;
  }
  badCommand(entry, command.error + ": \"" + quoteOfLine(line) + "\"");
}

void LobbyDesk::badCommand(LinkEntry& entry, const std::string& why) {
  links_->log(entry, why);
  outbox_->send(entry.id, errorLine(why));
  // The count includes this command: with a limit of 10, nine get only their error line and the
  // tenth also closes the link, flushed so that the reason can still arrive.
  if (++entry.bad_commands >= Referee::kMaxBadCommands) {
    outbox_->close(entry.id, "sent " + std::to_string(Referee::kMaxBadCommands) + " bad commands",
                   true);
  }
}

void LobbyDesk::join(LinkEntry& entry, const std::string& name) {
  const int id = entry.id;
  bool seated = false;
  if (open_) {
    // The peer's process is looked up only while a bot is awaited; otherwise the lobby gets
    // whatever the entry already holds, which may be empty.
    seated = lobby_.join(id, name, lobby_.awaitingBots() ? links_->lineageOf(entry) : entry.lineage);
  }
  if (!seated) {
    outbox_->send(id, errorLine("the game is full"));
    outbox_->close(id, "came after the game was full", true);
    return;
  }
  links_->named(entry);
  const Lobby::Entry* place = lobby_.entryOf(id);
  // The bots start one at a time, each once the one before has joined.
  if (place->bot >= 0) {
    const std::chrono::duration<double, std::milli> took =
        std::chrono::steady_clock::now() - bot_started_at_;
    slowest_bot_join_ms_ = std::max(slowest_bot_join_ms_, took.count());
  }
  // Bots count from 0 in the code and from 1 in the log: bot 0 "joined as bot 1".
  links_->log(entry, place->bot >= 0 ? "joined as bot " + std::to_string(place->bot + 1) : "joined");
  outbox_->send(id, welcomeLine(name));
  // Comes last because it may start the game from within this call, and the welcome has to be sent
  // before that.
  progress();
}

void LobbyDesk::left(LinkEntry& entry) {
  if (!open_) return;
  // Both the place and whether a bot is awaited are read before leave(), which changes them.
  const Lobby::Entry* place = lobby_.entryOf(entry.id);
  // A bot's place is open to its program again.
  if (place != nullptr && place->bot >= 0 && !lobby_.awaitingBots()) links_->awaitFromNow();
  lobby_.leave(entry.id);
  progress();
}

void LobbyDesk::botEnded(int bot) { lobby_.ended(bot); }

void LobbyDesk::progress() {
  if (!open_) return;
  for (int bot = lobby_.botToStart(); bot >= 0; bot = lobby_.botToStart()) startBot(bot);
  if (lobby_.complete()) host_->startOrGiveUp("every player that could join has joined");
}

void LobbyDesk::startBot(int bot) {
  bot_started_at_ = std::chrono::steady_clock::now();
  const int pid = host_->startBot(bot);
  // Asked before started() makes this bot an awaited one; after it, the test could not tell that
  // none was awaited before.
  if (!lobby_.awaitingBots()) links_->awaitFromNow();
  lobby_.started(bot, pid);
}

// Acts only when called, as no timer is set here. With a time-out of 1000 ms, a call at 999 ms
// does nothing and one at 1000 ms ends the wait.
void LobbyDesk::checkDeadline(std::chrono::steady_clock::time_point now) {
  // While a bot is starting, its own time-out holds instead.
  if (open_ && now >= deadline_ && lobby_.botsAwaited().empty()) {
    host_->startOrGiveUp("join time-out after " + std::to_string(join_timeout_ms_) + " ms");
  }
}

}  // namespace arena
