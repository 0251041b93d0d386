/*
 * Decides when the world ticks in two ways. The realtime clock looks at the time alone and keeps
 * no account of requests; the lockstep one counts them per player and spends them in poll().
 * start() comes first, as it sets the moment that poll() compares with.
 */
#include "arena/game/game_clock.h"

namespace arena {

// REQUIRES: `rate` is not 0. The division drops the fraction: a rate of 3 gives 333333
// microseconds.
RealtimeClock::RealtimeClock(int rate) : period_(1000000 / rate) {}

void RealtimeClock::start(Time now, const std::vector<int>&) { next_tick_ = now + period_; }

bool RealtimeClock::request(int) { return true; }

void RealtimeClock::leave(int) {}

int RealtimeClock::pending(int) const { return 0; }

// One call gives at most one tick; after a long delay, repeated calls catch up one period at a
// time.
GameClock::Due RealtimeClock::poll(Time now) {
  Due due;
  if (now < next_tick_) return due;
  due.tick = true;
  // A late tick does not move the ones after it: the rate holds on average.
  next_tick_ += period_;
  return due;
}

GameClock::Time RealtimeClock::wakeAt() const { return next_tick_; }

LockstepClock::LockstepClock(std::chrono::milliseconds turn_timeout)
    : turn_timeout_(turn_timeout) {}

void LockstepClock::start(Time now, const std::vector<int>& players) {
  asked_.clear();
  for (int player : players) asked_[player] = 0;
  first_round_done_ = false;
  deadline_ = now + turn_timeout_;
}

bool LockstepClock::request(int player) {
  const auto it = asked_.find(player);
  // A player missing from the map has left, and asking does not put it back.
  if (it != asked_.end()) ++it->second;
  return false;
}

void LockstepClock::leave(int player) { asked_.erase(player); }

int LockstepClock::pending(int player) const {
  const auto it = asked_.find(player);
  return it == asked_.end() ? 0 : it->second;
}

GameClock::Due LockstepClock::poll(Time now) {
  Due due;
  bool everyone = true;
  // With no player left this stays true, and the round closes at every poll.
  for (const auto& [player, asked] : asked_) everyone = everyone && asked > 0;
  if (!everyone && now < deadline_) return due;
  for (auto& [player, asked] : asked_) {
    if (asked > 0) {
      // Takes one request, not all: of 3 made ahead, 2 stay for later rounds.
      --asked;
      due.serve.push_back(player);
    } else {
      due.timed_out.push_back(player);
    }
  }
  due.tick = first_round_done_;
  first_round_done_ = true;
  // Counted from the moment the round closed, not from the old deadline, so each round gets the
  // full time-out.
  deadline_ = now + turn_timeout_;
  return due;
}

GameClock::Time LockstepClock::wakeAt() const { return deadline_; }

}  // namespace arena
