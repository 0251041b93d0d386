// One running game as its players see it: their lines once they play (the
// states they ask for, their winds, their bad commands), the clock's turns
// and time-outs, the tick, the results sent when a player goes out, and
// the end. It owns the referee, the clock and the seats; it answers through
// an Outbox and reads no clock: the time comes as an argument.
//
// Single-threaded.
#ifndef KELVANOR_ARENA_GAME_GAME_SESSION_H_
#define KELVANOR_ARENA_GAME_GAME_SESSION_H_

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "arena/game/game_clock.h"
#include "arena/game/outbox.h"
#include "arena/game/protocol.h"
#include "arena/game/referee.h"

namespace arena {

class GameSession {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // What the session tells the arena.
  class Host {
   public:
    virtual ~Host() = default;
    virtual void logLine(const std::string& text) = 0;
    // A tick was played (its players that went out are logged).
    virtual void ticked() = 0;
    // The record of the tick played, once its states are out.
    virtual void tickRecord(const TickRecord& record) = 0;
    // The game is over for `reason`; the players that asked for a state
    // learn their results right after.
    virtual void gameOver(const std::string& reason, Time now) = 0;
    // A request could not be served at once: the clock is to be run now.
    virtual void pumpNow() = 0;
    // A player left: the clock is to be run again soon, after the lines
    // that came in.
    virtual void pumpSoon() = 0;
  };

  // One player's seat.
  struct Seat {
    int link = -1;  // -1 once its connection is gone
    int bot = -1;   // its place among the --bot flags, or -1
    bool awaiting_reply = false;
    Time state_sent;
    int state_tick = 0;  // the tick of the state last sent
    std::vector<double> latencies_ms;
    // By tick from the first: the longest reply to its states, -1 for none.
    std::vector<double> reply_ms;
  };

  // The game of `referee`, started or resumed, with one seat per player.
  // `outbox` and `host` must remain live while the session is.
  GameSession(std::unique_ptr<Referee> referee, std::vector<Seat> seats, int max_commands,
              Outbox* outbox, Host* host);

  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  // Sends START to every player and starts `clock` at `now`.
  void start(std::unique_ptr<GameClock> clock, Time now);

  // A line from `player`, whose connection is open.
  void line(int player, const std::string& line, Time now);
  // Does what the clock says is due at `now`: the time-outs, the tick, the
  // states, and then the tick's record, so that the players read while the
  // arena writes. True when more may be due at once.
  // REQUIRES: the game is not over.
  bool pump(Time now);
  // The connection of `player` is gone (`why`): its cloud drifts on.
  void left(int player, const std::string& why, Time now);
  // Ends the game for `reason`, as `left` for those still in.
  void end(const std::string& reason, const std::string& left, Time now);
  // Writes the record of the tick played, when it is not written yet.
  void writeTickRecord();
  // Whether the game is over, and when the clock wants to be run next.
  bool over() const { return over_; }
  Time wakeAt() const { return clock_->wakeAt(); }

  const Referee& referee() const { return *referee_; }
  const std::vector<Seat>& seats() const { return seats_; }
  int firstTick() const { return first_tick_; }
  int tickNumber() const { return referee_->world().tickNumber(); }

 private:
  void badCommand(int player, const std::string& why);
  void sendGameOver(int player);
  void sendState(int player, Time now);
  void advance(Time now);
  void checkEnd(Time now);

  std::unique_ptr<Referee> referee_;
  std::unique_ptr<GameClock> clock_;  // from start()
  std::vector<Seat> seats_;           // by player number
  int max_commands_;
  Outbox* outbox_;
  Host* host_;
  StateFormatter states_;
  TickRecord record_;  // the latest tick's, until it is written
  bool record_pending_ = false;
  int first_tick_ = 0;  // the tick the game started at
  bool over_ = false;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_GAME_GAME_SESSION_H_
