/*
 * Turns the state of a running or finished game into text for people and a JSON summary. While the
 * game runs, progress reads the referee and prints the standings. Once it has ended, gather copies
 * the figures of the session, the referee and the bot roster into a Results value, which
 * writeSummary and print then use without going back to the game. lastLines stands apart and reads
 * the end of a log file.
 */
#include "arena/server/run_report.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <ostream>
#include <sstream>

#include "arena/common/run_folder.h"
#include "arena/common/terminal_text.h"
#include "arena/platform/system.h"

namespace arena {

namespace {

// Ticks played per second of play, from START to `now` (the seeding left out).
double ticksPerSecond(const RunReport::Run& run, int tick, RunReport::Time now) {
  const double seconds = std::chrono::duration<double>(now - run.playing_since).count();
  const int played = tick - run.first_tick;
  // Rounded to one decimal: 7 ticks in 3 s give 23.33, then 23, then 2.3. When no time has passed
  // the rate is 0, which avoids a division by zero.
  return seconds > 0 ? std::round(10 * played / seconds) / 10 : 0.0;
}

}  // namespace

RunReport::RunReport(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}

void RunReport::progress(const Referee& referee) {
  const int tick = referee.world().tickNumber();
  if (!terminal_ && tick % 50 != 0) return;
  std::ostringstream line;
  line << "tick " << tick << " of " << referee.world().rules().tick_limit;
  for (const Standing& player : referee.standings()) {
    const WorldCloud* cloud = referee.world().cloudOf(player.number);
    line << " | " << player.number + 1 << " " << printable(player.name) << " "
         << (cloud && player.in ? fixed(cloud->vapour, 1) : "out");
  }
  if (terminal_) {
    // The carriage return goes back over the previous line, and the escape sequence erases what a
    // longer one left at its end. With no newline written, the flush makes the text appear at
    // once.
    out_ << "\r" << line.str() << "\033[K" << std::flush;
  } else {
    out_ << line.str() << std::endl;
  }
}

void RunReport::gameOver() {
  // Progress leaves the cursor on its line, so without this the next output would run on from it.
  if (terminal_) out_ << "\n";
}

Results RunReport::gather(const Run& run, const std::string& reason, const GameSession& session,
                          const BotRoster* roster, Time now) {
  const Referee& referee = session.referee();
  Results results;
  results.seed = run.seed;
  results.end = reason;
  results.ticks = session.tickNumber();
  results.replay = run.replay;
  results.run_dir = run.run_dir;
  const CpuTimes cpu = arenaCpuTimes();
  results.cpu_user_ms = cpu.user_ms;
  results.cpu_system_ms = cpu.system_ms;
  results.game_wall_ms = std::chrono::duration<double, std::milli>(now - run.started_at).count();
  results.bot_join_ms = run.bot_join_ms;
  results.ticks_per_second = ticksPerSecond(run, session.tickNumber(), now);
  results.absorptions = referee.absorptions();
  results.clouds_left = referee.world().clouds().size();
  for (const Standing& player : referee.standings()) {
    // Seats are indexed by player number, not by position in the standings.
    const GameSession::Seat& seat = session.seats()[player.number];
    PlayerResult result;
    result.number = player.number;
    result.name = player.name;
    result.rank = player.rank;
    result.vapour = player.vapour;
    result.left = player.left;
    result.left_tick = player.left_tick;
    result.commands = player.commands;
    result.winds = player.winds;
    result.refused = player.refused;
    result.bad_commands = player.bad_commands;
    result.excess = player.excess;
    result.timeouts = player.timeouts;
    // The bot list is dereferenced only in this branch, so a seat without a bot never touches it.
    if (seat.bot >= 0 && roster != nullptr) {
      result.is_bot = true;
      result.place = seat.bot;
      result.bot = (*run.bots)[seat.bot];
      result.process = roster->outcome(seat.bot);
      result.stopped = roster->verdict(seat.bot);
      result.log = roster->logPath(seat.bot);
    }
    const std::vector<double>& l = seat.latencies_ms;
    // With no samples min_element returns the end iterator, which must not be dereferenced.
    if (!l.empty()) {
      result.latency_min_ms = *std::min_element(l.begin(), l.end());
      result.latency_max_ms = *std::max_element(l.begin(), l.end());
      result.latency_median_ms = median(l);
    }
    result.latency_samples = l.size();
    results.players.push_back(result);
  }
  // Stable, so players of equal rank keep the order of the standings.
  std::stable_sort(results.players.begin(), results.players.end(),
                   [](const PlayerResult& a, const PlayerResult& b) { return a.rank < b.rank; });
  return results;
}

bool RunReport::writeSummary(const Results& results, std::ostream& err) {
  const std::string path = RunFolder(results.run_dir, results.seed).summary();
  std::ofstream summary(path);
  summary << summaryJson(results).dump(2) << "\n";
  // Closing flushes the buffer, so a full disk may show only here; the stream is tested
  // afterwards. A failed open is caught by the same test.
  summary.close();
  if (!summary) {
    err << "arena: cannot write " << path << std::endl;
    return false;
  }
  return true;
}

void RunReport::print(const Results& results) { printResults(results, out_); }

std::vector<std::string> lastLines(const std::string& path, std::size_t count) {
  constexpr std::streamoff kTailBytes = 4096;
  std::ifstream in(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  // tellg gives -1 on failure, which counts as size 0.
  const std::streamoff size = in ? std::max<std::streamoff>(0, in.tellg()) : 0;
  const std::streamoff from = std::max<std::streamoff>(0, size - kTailBytes);
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  in.seekg(from);
  // A file that could not be opened fails here even for zero bytes, while an empty file passes and
  // yields no lines.
  if (!in.read(&tail[0], static_cast<std::streamsize>(tail.size()))) return {};
  // A line cut by the tail's start is not whole: it is left out.
  const std::size_t cut = from > 0 ? tail.find('\n') : std::string::npos;
  // For 5000 letters, a newline and "last" with its newline, 5006 bytes, reading starts at 910 and
  // only "last" remains.
  if (cut != std::string::npos) tail.erase(0, cut + 1);
  std::vector<std::string> lines;
  std::istringstream text(tail);
  // Split first: printable would escape the newlines.
  for (std::string line; std::getline(text, line);) lines.push_back(printable(line));
  if (lines.size() > count)
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
  return lines;
}

}  // namespace arena
