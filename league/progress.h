// What a league prints as its games end: on a terminal one line rewritten
// in place (a bar, the pace, the time left, the games at once and why) with
// the ratings so far every ten games; elsewhere one line per game. Each writes to a stream it
// borrows. Single-threaded.
#ifndef KELVANOR_LEAGUE_PROGRESS_H_
#define KELVANOR_LEAGUE_PROGRESS_H_

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "league/game_store.h"

namespace league {

// The games a league plays at once when one ends.
struct GamesAtOnce {
  int running = 0;  // under way
  int jobs = 0;     // to play at once now
  bool automatic = false;
  std::string why;  // auto: why that many
};

// "60 at once", or with auto "412 at once (auto, 420: raising: CPU 62 % busy)".
std::string atOnceText(const GamesAtOnce& at_once);

class Progress {
 public:
  Progress() = default;
  virtual ~Progress() = default;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `record` was kept, the `done`th of the `todo` games to play here;
  // `kept` holds every game of the league kept so far.
  virtual void gameKept(const GameRecord& record, const std::vector<GameRecord>& kept,
                        std::size_t done, std::size_t todo, const GamesAtOnce& at_once) = 0;
  // No more games will end.
  virtual void end() = 0;
};

// Games a minute since it was made.
class Pace {
 public:
  Pace() : started_(std::chrono::steady_clock::now()) {}
  double perMinute(std::size_t done) const;

 private:
  std::chrono::steady_clock::time_point started_;
};

class TerminalProgress : public Progress {
 public:
  // `out` must remain live while the progress is; `league` is league.json,
  // for the ratings.
  TerminalProgress(std::ostream* out, nlohmann::json league)
      : out_(out), league_(std::move(league)) {}
  void gameKept(const GameRecord& record, const std::vector<GameRecord>& kept, std::size_t done,
                std::size_t todo, const GamesAtOnce& at_once) override;
  void end() override;

 private:
  std::ostream* out_;
  nlohmann::json league_;
  Pace pace_;
};

class LineProgress : public Progress {
 public:
  // `out` must remain live while the progress is.
  explicit LineProgress(std::ostream* out) : out_(out) {}
  void gameKept(const GameRecord& record, const std::vector<GameRecord>& kept, std::size_t done,
                std::size_t todo, const GamesAtOnce& at_once) override;
  void end() override {}

 private:
  std::ostream* out_;
  Pace pace_;
};

}  // namespace league

#endif  // KELVANOR_LEAGUE_PROGRESS_H_
