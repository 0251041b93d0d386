/*
 * Turns players' lines and clock polls into calls on the referee and answers through the outbox. A
 * request for a state is either answered within line() or left with the clock, and pump() serves
 * it once poll() hands it back. The seats, the referee and over_ are shared by both paths, and a
 * game ends only through end(). start() has to come before line() and pump(), which use the clock
 * without a test for null.
 */
#include "arena/game/game_session.h"

#include <algorithm>
#include <utility>

#include "arena/common/terminal_text.h"

namespace arena {

// first_tick_ is read through the member, as the parameter has been moved from; this needs
// referee_ declared before first_tick_.
GameSession::GameSession(std::unique_ptr<Referee> referee, std::vector<Seat> seats,
                         int max_commands, Outbox* outbox, Host* host)
    : referee_(std::move(referee)),
      seats_(std::move(seats)),
      max_commands_(max_commands),
      outbox_(outbox),
      host_(host),
      first_tick_(referee_->world().tickNumber()) {}

void GameSession::start(std::unique_ptr<GameClock> clock, Time now) {
  for (const Seat& seat : seats_) outbox_->send(seat.link, startLine());
  clock_ = std::move(clock);
  std::vector<int> numbers;
  for (std::size_t player = 0; player < seats_.size(); ++player) {
    numbers.push_back(static_cast<int>(player));
  }
  clock_->start(now, numbers);
  // Players whose clouds were gone at the tick started from wait for no turn.
  for (const Standing& player : referee_->standings()) {
    if (!player.in) clock_->leave(player.number);
  }
  checkEnd(now);
}

void GameSession::line(int player, const std::string& line, Time now) {
  Seat& seat = seats_[player];
  // Whatever the line says, it counts as the reply, as this runs before parsing.
  if (seat.awaiting_reply) {
    seat.awaiting_reply = false;
    const std::chrono::duration<double, std::milli> waited = now - seat.state_sent;
    seat.latencies_ms.push_back(waited.count());
    // Counted from the first tick: in a game resumed at tick 5, a reply to the state of tick 7
    // goes to index 2. Ticks skipped hold -1, which any real wait exceeds; waits of 7, 11 and 5 ms
    // in one tick leave 11.
    const auto tick = static_cast<std::size_t>(std::max(0, seat.state_tick - first_tick_));
    if (seat.reply_ms.size() <= tick) seat.reply_ms.resize(tick + 1, -1.0);
    seat.reply_ms[tick] = std::max(seat.reply_ms[tick], waited.count());
  }
  const Command command = parseCommand(line);
  // A state asked for costs no record; what the player has not read of
  // them is bounded by the backlog rule.
  if (command.type != Command::GET_STATE && !referee_->admit(player)) {
    badCommand(player, "more than " + std::to_string(max_commands_) + " commands in one tick");
    return;
  }
  if (command.type == Command::GET_STATE) referee_->countCommand(player);
  const bool in = referee_->standing(player).in;
  switch (command.type) {
    case Command::NAME:
      badCommand(player, "NAME is sent once");
      return;
    case Command::GET_STATE:
      // Tested before over_, so that a player who first asks after the end still gets its result.
      if (!in) {
        sendGameOver(player);
        return;
      }
      if (over_) return;
      referee_->asked(player);
      if (clock_->request(player)) {
        sendState(player, now);
      } else {
        // This request may be the one the round waited for. The host may run pump() inside this
        // call, so the game can be over on return.
        host_->pumpNow();
      }
      return;
    case Command::WIND:
      if (!in || over_) {
        badCommand(player, "WIND needs a cloud in a running game");
        return;
      }
      outbox_->send(seat.link, referee_->wind(player, command.dx, command.dy, line) + "\n");
      return;
    case Command::INVALID:
      break;
  }
  badCommand(player, command.error + ": \"" + quoteOfLine(line) + "\"");
}

// The tenth drops the player.
void GameSession::badCommand(int player, const std::string& why) {
  const int link = seats_[player].link;
  host_->logLine("player " + std::to_string(player + 1) + " (" +
                 printable(referee_->standing(player).name) + "): " + why);
  outbox_->send(link, errorLine(why));
  if (referee_->badCommand(player)) {
    outbox_->close(link, "sent " + std::to_string(Referee::kMaxBadCommands) + " bad commands",
                   true);
  }
}

// REQUIRES: the player's connection is open (its seat has a link).
void GameSession::sendGameOver(int player) {
  const int link = seats_[player].link;
  outbox_->send(link,
                gameOverLine(referee_->standing(player).rank, static_cast<int>(seats_.size())));
  outbox_->close(link, referee_->standing(player).left, true);
}

void GameSession::sendState(int player, Time now) {
  Seat& seat = seats_[player];
  if (seat.link < 0) return;
  // A state sent before the last was answered restarts the measure: the next line is timed from
  // the newest.
  seat.state_sent = now;
  seat.state_tick = tickNumber();
  seat.awaiting_reply = true;
  outbox_->sendState(seat.link, states_.stateFor(referee_->world(), player));
}

bool GameSession::pump(Time now) {
  const GameClock::Due due = clock_->poll(now);
  for (int player : due.timed_out) {
    host_->logLine("player " + std::to_string(player + 1) + ": turn time-out");
    if (referee_->timedOut(player)) {
      const int link = seats_[player].link;
      const std::string why =
          "timed out " + std::to_string(Referee::kMaxTimeoutsInARow) + " turns in a row";
      // Closing a link brings the player back through left(), which takes it out; with no link to
      // close, that is done here.
      if (link >= 0) {
        outbox_->close(link, why, true);
      } else {
        referee_->leave(player, why);
        clock_->leave(player);
      }
    }
  }
  // over_ is tested again because a time-out above can end the game by way of left().
  if (!over_ && due.tick) advance(now);
  for (int player : due.serve) {
    // One that went out in the tick, or with the game's end, learns its result.
    if (!over_ && referee_->standing(player).in) {
      sendState(player, now);
    } else if (seats_[player].link >= 0) {
      sendGameOver(player);
    }
  }
  writeTickRecord();
  return due.tick || !due.serve.empty();
}

void GameSession::advance(Time now) {
  const std::vector<int> out = referee_->tick();
  record_ = referee_->takeRecord();
  record_pending_ = true;
  for (int player : out) {
    host_->logLine("player " + std::to_string(player + 1) + ": " + referee_->standing(player).left);
    clock_->leave(player);
  }
  host_->ticked();
  checkEnd(now);
}

void GameSession::writeTickRecord() {
  if (!record_pending_) return;
  record_pending_ = false;
  host_->tickRecord(record_);
  record_ = TickRecord{};
}

void GameSession::left(int player, const std::string& why, Time now) {
  // Cleared first, so that an end reached below sends nothing to this link.
  seats_[player].link = -1;
  if (!referee_->standing(player).in) return;
  referee_->leave(player, why);
  clock_->leave(player);
  if (over_) return;
  checkEnd(now);
  // With three players, the first to leave may free the round for the others, so the clock is run
  // again; if the second's leaving ends the game, no run is asked for.
  if (!over_) host_->pumpSoon();
}

void GameSession::checkEnd(Time now) {
  if (over_) return;
  const std::string reason = referee_->endReason();
  if (!reason.empty()) end(reason, "game over", now);
}

void GameSession::end(const std::string& reason, const std::string& left, Time now) {
  // Set before any close, so that a left() coming back from one does not end the game twice.
  over_ = true;
  host_->gameOver(reason, now);
  // Gathered before the referee ends the game, since after that nobody counts as in. The clock is
  // null if the end comes before start().
  std::vector<int> asked;
  for (const Standing& player : referee_->standings()) {
    if (player.in && clock_ && clock_->pending(player.number) > 0) asked.push_back(player.number);
  }
  referee_->end(left);
  for (int player : asked) {
    if (seats_[player].link >= 0) sendGameOver(player);
  }
}

}  // namespace arena
