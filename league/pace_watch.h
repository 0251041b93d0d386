// The pace of the games a lockstep league has seen end, a sample at a time:
// how much longer a tick the games just ended took than the quickest games
// of the same bots (a game of two quick samples plays a tick in a fraction
// of a millisecond, one of a bot that thinks or waits in hundreds), and
// whether more games at once still play more ticks a second in all. A
// lockstep game that waits longer for its players still plays the same
// game, so what a slower pace costs is the games an hour. Pure and
// single-threaded; JobsControl (jobs_control.h) asks it.
#ifndef KELVANOR_LEAGUE_PACE_WATCH_H_
#define KELVANOR_LEAGUE_PACE_WATCH_H_

#include <climits>
#include <map>
#include <string>
#include <vector>

namespace league {

// The ticks a second that the games ended in a sample played in all (the
// games under way when they began over their pace) against the most that
// games begun with at least kRateStep fewer at once played (the mean of
// the samples of each number of games at once): more at once pay while
// they play kRateGain more, and lose when they play kRateLoss less.
constexpr double kRateStep = 0.10;
constexpr double kRateGain = 0.05;
constexpr double kRateLoss = 0.10;

class PaceWatch {
 public:
  // What more games at once did to the games an hour.
  enum class Gain { UNKNOWN, PAYS, FLAT, LOSES };
  struct Sample {
    double ratio = 0;  // the median pace against the quickest; 0: no game ended
    int at_start = 0;  // the games under way when that game began (0: unknown)
    Gain gain = Gain::UNKNOWN;
    int fewer_at = 0;  // for LOSES: the games at once begun at that played more
  };

  // A game of the bots `bots` (a name for the set, the same for every game
  // of it) ended that played at `pace_ms` a tick, begun when `at_start`
  // games were under way (0: unknown).
  void ended(double pace_ms, int at_start, const std::string& bots = "") {
    if (quickest_ms_.empty() && reference_.empty()) reference_ = bots;
    paces_.push_back(Pace{pace_ms, at_start, bots});
  }
  // The games ended since the last sample.
  Sample sample();

  // The quickest pace of the first bots seen ended, in whose games the
  // ticks a second are told: -1 before any.
  double quickestMs() const;
  // The most ticks a second that the games begun at one number of games at
  // once played (the mean of its samples), all told, and that number; -1
  // and 0 before any.
  double mostTicksASecond() const { return most(INT_MAX, nullptr); }
  int mostTicksASecondAt() const {
    int at = 0;
    most(INT_MAX, &at);
    return at;
  }

 private:
  Gain gainOf(double ticks_a_second, int at_start, int* fewer_at);
  // The most of the means of the numbers begun at up to `up_to`, and that
  // number in `*at` (when given); -1 when none.
  double most(int up_to, int* at) const;

  struct Pace {
    double ms;
    int at_start;
    std::string bots;
  };
  std::vector<Pace> paces_;  // of the games ended since the last sample
  // By the bots of the games: the least median pace of their games in a
  // sample.
  std::map<std::string, double> quickest_ms_;
  std::string reference_;  // the first bots seen
  struct Rate {
    double sum = 0;  // of the ticks a second of the samples
    int samples = 0;
  };
  std::map<int, Rate> rates_;  // by the games under way at the start of a sample's games
};

}  // namespace league

#endif  // KELVANOR_LEAGUE_PACE_WATCH_H_
