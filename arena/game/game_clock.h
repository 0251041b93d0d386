// When the world ticks and when a player's request for a state is answered:
// one interface, with a realtime clock (a tick every period, a state at once)
// and a lockstep one (a tick once every player still in has asked, or at the
// turn time-out). Clocks are plain values: they keep no timers and touch no
// socket; the server asks them what is due and when to ask again.
// Single-threaded.
#ifndef KELVANOR_ARENA_GAME_GAME_CLOCK_H_
#define KELVANOR_ARENA_GAME_GAME_CLOCK_H_

#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace arena {

class GameClock {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // What is due at a moment, in this order: the tick, then the states to
  // send (one for each player named, in player order), then the tick's record.
  struct Due {
    bool tick = false;
    std::vector<int> serve;
    std::vector<int> timed_out;  // players that had not asked when the turn ran out
  };

  virtual ~GameClock() = default;

  // The game starts at `now` with `players` in it.
  virtual void start(Time now, const std::vector<int>& players) = 0;
  // `player` asked for its next state; true when it is to be answered at once.
  virtual bool request(int player) = 0;
  // `player` is out of the game: nothing waits for it any more.
  virtual void leave(int player) = 0;
  // States asked for by `player` and not yet answered.
  virtual int pending(int player) const = 0;
  // What is due at `now`; the clock moves on past it.
  virtual Due poll(Time now) = 0;
  // The next moment at which poll() may have something due.
  virtual Time wakeAt() const = 0;
};

// A tick every 1/rate seconds, from the start on; a state at once.
class RealtimeClock : public GameClock {
 public:
  explicit RealtimeClock(int rate);

  void start(Time now, const std::vector<int>& players) override;
  bool request(int player) override;
  void leave(int player) override;
  int pending(int player) const override;
  Due poll(Time now) override;
  Time wakeAt() const override;

 private:
  std::chrono::microseconds period_;
  Time next_tick_;
};

// A round closes once every player still in has asked for a state, or when
// the turn time-out passes; the world ticks at every round but the first
// (which answers the first requests with the world as seeded). A player may
// ask several times ahead: each request is answered by a round of its own.
class LockstepClock : public GameClock {
 public:
  explicit LockstepClock(std::chrono::milliseconds turn_timeout);

  void start(Time now, const std::vector<int>& players) override;
  bool request(int player) override;
  void leave(int player) override;
  int pending(int player) const override;
  Due poll(Time now) override;
  Time wakeAt() const override;

 private:
  std::chrono::milliseconds turn_timeout_;
  Time deadline_;
  bool first_round_done_ = false;
  std::map<int, int> asked_;  // by player still in: requests not yet answered
};

}  // namespace arena

#endif  // KELVANOR_ARENA_GAME_GAME_CLOCK_H_
