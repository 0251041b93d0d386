/*
 * Prints a league's progress each time a game is kept, either as a bar redrawn in place or as one
 * line a game. Both forms take their pace from the time since they were made and share the text
 * for the games at once.
 */
#include "league/progress.h"

#include <algorithm>
#include <limits>
#include <string>

#include "arena/common/terminal_text.h"
#include "league/report.h"

namespace league {

namespace {

// The whole part of a pace or of minutes left, which are never below 0,
// defined for any value: one past what an int holds shows as the most it
// holds.
int shownWhole(double value) {
  // Written as a negation so that NaN, which fails every comparison, also gives 0.
  if (!(value > 0)) return 0;
  // Converting a double beyond the range of int is undefined, so the cap comes before the cast.
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  return static_cast<int>(value);
}

}  // namespace

std::string atOnceText(const GamesAtOnce& at_once) {
  std::string text = std::to_string(at_once.running) + " at once";
  if (at_once.automatic) {
    text += " (auto, " + std::to_string(at_once.jobs) + ": " + at_once.why + ")";
  }
  return text;
}

double Pace::perMinute(std::size_t done) const {
  const double minutes =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count() / 60;
  return minutes > 0 ? done / minutes : 0;
}

void TerminalProgress::gameKept(const GameRecord& /*record*/, const std::vector<GameRecord>& kept,
                                std::size_t done, std::size_t todo, const GamesAtOnce& at_once) {
  const double per_minute = pace_.perMinute(done);
  const int width = 30;
  const int filled = static_cast<int>(width * done / std::max<std::size_t>(1, todo));
  // Rounded to the nearest minute when shown: 5 games left at 2 a minute are 2.5, shown as 3.
  const double left = per_minute > 0 ? (todo - done) / per_minute : 0;
  // Clears the old bar first, so the report takes its line and the bar is drawn anew after it.
  if (done % 10 == 0) *out_ << "\r\033[K" << reportText(kept, league_);
  *out_ << "\r\033[K[" << std::string(filled, '#') << std::string(width - filled, '.') << "] "
        << done << " of " << todo << " games, " << shownWhole(per_minute) << " a minute, "
        << shownWhole(left + 0.5) << " min left, " << atOnceText(at_once) << std::flush;
}

// The bar is printed without a line end, so this keeps later output off its line.
void TerminalProgress::end() { *out_ << "\n"; }

void LineProgress::gameKept(const GameRecord& record, const std::vector<GameRecord>& /*kept*/,
                            std::size_t done, std::size_t todo, const GamesAtOnce& at_once) {
  *out_ << "game " << record.index << " (seed " << record.seed << "):";
  for (const PlayerOutcome& player : record.players) {
    *out_ << " " << arena::printable(player.bot) << " " << player.rank;
  }
  *out_ << " | " << done << " of " << todo << " done, " << shownWhole(pace_.perMinute(done))
        << " a minute, " << atOnceText(at_once) << std::endl;
}

}  // namespace league
