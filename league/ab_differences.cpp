/*
 * Pairs the games of an A/B test by index, compares the two replays of each pair and collects the
 * seeds whose games part. abDifferences does this work and sorts the list once; differencesText
 * and writeDifferencesSection only render its result, for the terminal and the report page, and
 * take the order of the list as they find it. Both start from summaryText, so the two outputs give
 * the same totals in the same words.
 */
#include "league/ab_differences.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "arena/common/run_folder.h"
#include "arena/common/terminal_text.h"
#include "arena/replay/compare_page.h"
#include "arena/replay/replay_compare.h"
#include "arena/replay/replay_reader.h"
#include "league/html_report.h"

namespace league {

namespace {

// Two decimals, so 95 reads "95.00"; snprintf cuts a value too long for the buffer instead of
// writing past it.
std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// The path is built from the game's index and seed, not from game.replay, which abDifferences only
// tests for being empty. Game 1 of seed 7 gives games/game-1/seed-7/replay-7.jsonl.gz under `dir`.
std::string replayOf(const GameRecord& game, const std::string& dir) {
  const arena::RunFolder folder =
      arena::RunFolder::ofGame("games/game-" + std::to_string(game.index), game.seed);
  return (std::filesystem::path(dir) / folder.replay()).string();
}

// Points into `game`, so the result lives no longer than the record; null for a game without
// players, which callers must test.
const PlayerOutcome* firstSeat(const GameRecord& game) {
  return game.players.empty() ? nullptr : &game.players[0];
}

// Compares the replays of one seed's two games, A's first; false with
// `error` set when either cannot be read.
bool compareGames(const std::string& replay_a, const std::string& replay_b,
                  arena::ReplayComparison* comparison, std::string* error) {
  arena::ReplayReader reader_a;
  arena::ReplayReader reader_b;
  std::string why;
  // The pairs hold pointers, so the loop opens the two readers above and not copies. A's replay
  // goes first: when neither can be read, the error names A's.
  for (const auto& [reader, path] : {std::make_pair(&reader_a, &replay_a),
                                     std::make_pair(&reader_b, &replay_b)}) {
    if (!reader->open(*path, &why)) {
      *error = *path + ": " + why;
      return false;
    }
  }
  return arena::compareReplays(reader_a, reader_b, comparison, error, replay_a, replay_b);
}

}  // namespace

// A place of rank weighs 1e9, which outranks vapour as long as vapour moves by less than that.
// Rank 1 to 2 with vapour 100 to 95 gives 1e9 + 5. The absolute values make a gain and a loss of
// the same size count alike.
double outcomeMoved(const AbDifference& difference) {
  return std::abs(difference.rank_b - difference.rank_a) * 1e9 +
         std::abs(difference.vapour_b - difference.vapour_a);
}

void sortByMoved(std::vector<AbDifference>* differences) {
  std::stable_sort(differences->begin(), differences->end(),
                   [](const AbDifference& x, const AbDifference& y) {
                     const double moved_x = outcomeMoved(x), moved_y = outcomeMoved(y);
                     if (moved_x != moved_y) return moved_x > moved_y;
                     return x.seed < y.seed;
                   });
}

AbDifferences abDifferences(const std::vector<GameRecord>& games,
                            const std::vector<std::size_t>& sources,
                            const std::vector<std::string>& dirs, const std::string& a,
                            const std::string& b, const std::string& pages_dir,
                            const std::string& pages_link) {
  // A seed's two games are the pair 2k and 2k + 1, as the test counts them.
  std::map<int, std::vector<std::size_t>> pairs;
  // Halving the index joins a pair: games 4 and 5 both fall under key 2. The map keeps positions
  // in `games`, not game indexes, because `sources` is looked up by the same position.
  for (std::size_t i = 0; i < games.size(); ++i) pairs[games[i].index / 2].push_back(i);
  AbDifferences found;
  for (const auto& [pair, members] : pairs) {
    // A pair with only one game at hand, or with more than two, is passed over and not counted in
    // `seeds`.
    if (members.size() != 2) continue;
    const GameRecord* game_a = &games[members[0]];
    const GameRecord* game_b = &games[members[1]];
    std::size_t source_a = sources[members[0]], source_b = sources[members[1]];
    // The order in `games` does not tell who sat first, so the pair is turned round when B did in
    // the first one. The sources are swapped along with the games; otherwise each replay would be
    // looked for in the other's results directory.
    if (firstSeat(*game_a) != nullptr && firstSeat(*game_a)->bot == b) {
      std::swap(game_a, game_b);
      std::swap(source_a, source_b);
    }
    const PlayerOutcome* seat_a = firstSeat(*game_a);
    const PlayerOutcome* seat_b = firstSeat(*game_b);
    // After the swap A must sit first in one game and B in the other, on the same seed. Two games
    // with the same bot in the first seat fail here.
    if (seat_a == nullptr || seat_b == nullptr || seat_a->bot != a || seat_b->bot != b ||
        game_a->seed != game_b->seed) {
      continue;
    }
    ++found.seeds;
    // One missing replay is enough, since there is then nothing to compare the other with.
    if (game_a->replay.empty() || game_b->replay.empty()) {
      ++found.without_replays;
      continue;
    }
    const std::string replay_a = replayOf(*game_a, dirs[source_a]);
    const std::string replay_b = replayOf(*game_b, dirs[source_b]);
    arena::ReplayComparison comparison;
    std::string error;
    if (!compareGames(replay_a, replay_b, &comparison, &error)) {
      found.unread.push_back(error);
      continue;
    }
    ++found.compared;
    // A seed whose games are the same still counts as compared, which is how the summary can say
    // "2 of 3".
    if (comparison.same) continue;
    // Filled by position, so the values must follow the order of AbDifference's fields. The page
    // stays empty until it has been written.
    AbDifference difference{game_a->seed, game_a->index, game_b->index, comparison.first_tick,
                            seat_a->rank, seat_a->vapour, seat_b->rank, seat_b->vapour, ""};
    if (!pages_dir.empty()) {
      const std::string name = "seed-" + std::to_string(difference.seed) + "-games-" +
                               std::to_string(difference.game_a) + "-" +
                               std::to_string(difference.game_b) + ".html";
      // A page of an earlier report goes; a link in its place is removed,
      // not written through.
      const std::string file = (std::filesystem::path(pages_dir) / name).string();
      // The error_code overload keeps a failed removal from throwing; the page is written either
      // way.
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
      if (arena::writeComparePageFile(replay_a, replay_b, comparison,
                                      a + ", game " + std::to_string(game_a->index),
                                      b + ", game " + std::to_string(game_b->index), file,
                                      &error)) {
        // The link is built from `pages_link`, while the file was written under `pages_dir`: the
        // first is the page as seen from the report's folder, the second its place on disk. If
        // writing fails, the link stays empty and the seed is listed without a page.
        difference.page = pages_link + "/" + name;
      } else {
        found.unread.push_back(error);
      }
    }
    found.listed.push_back(difference);
  }
  sortByMoved(&found.listed);
  return found;
}

namespace {

std::string summaryText(const AbDifferences& differences) {
  std::string text;
  if (differences.compared == 0) {
    text = differences.without_replays > 0 ? "none compared: the games kept no replays"
                                           : "none compared";
  } else if (differences.listed.empty()) {
    text = "none: the games of all " + std::to_string(differences.compared) +
           " seeds compared are the same for A and B";
  } else {
    text = std::to_string(differences.listed.size()) + " of " +
           std::to_string(differences.compared) +
           " seeds compared part between A and B, most moved first (the first seat's rank and "
           "vapour in A's game / B's)";
  }
  // When nothing was compared, the first case above has already spoken of the missing replays, so
  // the count is not added again.
  if (differences.compared > 0 && differences.without_replays > 0) {
    text += "; " + std::to_string(differences.without_replays) +
            (differences.without_replays == 1 ? " seed" : " seeds") + " kept no replays";
  }
  if (!differences.unread.empty()) {
    text += "; " + std::to_string(differences.unread.size()) +
            " not compared (" + differences.unread.front() + ")";
  }
  return text;
}

std::string gamesText(const AbDifference& d) {
  return "seed " + std::to_string(d.seed) + " (games " + std::to_string(d.game_a) + ", " +
         std::to_string(d.game_b) + ")";
}

}  // namespace

std::string differencesText(const AbDifferences& differences, std::size_t top,
                            const std::string& report) {
  // The line breaks are added outside printable(), so that only the text of each line passes
  // through it.
  std::string text = arena::printable("A/B differences: " + summaryText(differences)) + "\n";
  // The pages as paths from where the report's path is given.
  const std::filesystem::path folder = std::filesystem::path(report).parent_path();
  for (std::size_t i = 0; i < differences.listed.size() && i < top; ++i) {
    const AbDifference& d = differences.listed[i];
    // With the report at out/report.html, compare/x.html becomes out/compare/x.html; a bare
    // report.html has an empty parent and leaves the page as it is. An empty page is kept empty,
    // as joining it would yield the folder itself.
    const std::string page = d.page.empty() ? "" : (folder / d.page).generic_string();
    text += arena::printable("  " + gamesText(d) + ": from tick " + std::to_string(d.first_tick) +
                             "; rank " + std::to_string(d.rank_a) + " / " +
                             std::to_string(d.rank_b) + ", vapour " + number(d.vapour_a) +
                             " / " + number(d.vapour_b) + (page.empty() ? "" : "; " + page)) +
            "\n";
  }
  // The sizes are unsigned, so the subtraction is made only once more seeds are known to be listed
  // than shown: 2 listed with a `top` of 1 gives "and 1 more".
  if (differences.listed.size() > top) {
    text += arena::printable("  and " + std::to_string(differences.listed.size() - top) +
                             " more in " + report) +
            "\n";
  }
  return text;
}

void writeDifferencesSection(std::ostream& out, const AbDifferences& differences) {
  out << "<h2>Where A and B part</h2>\n<p id=\"differences-summary\">"
      << escapeHtml(summaryText(differences)) << ".</p>\n";
  // With no seed listed the section ends after its summary, without an empty table.
  if (differences.listed.empty()) return;
  out << "<table id=\"differences\">\n<tr><th>seed</th><th>games (A's, B's)</th>"
         "<th>first differing tick</th><th>rank A / B</th><th>vapour A / B</th>"
         "<th>compare</th></tr>\n";
  for (const AbDifference& d : differences.listed) {
    out << "<tr data-seed=\"" << d.seed << "\" data-first-tick=\"" << d.first_tick << "\"><td>"
        << d.seed << "</td><td>" << d.game_a << ", " << d.game_b << "</td><td>" << d.first_tick
        << "</td><td>" << d.rank_a << " / " << d.rank_b << "</td><td>" << number(d.vapour_a)
        << " / " << number(d.vapour_b) << "</td><td>";
    if (d.page.empty()) {
      out << "&ndash;";
    } else {
      // The link is encoded first and escaped second, so that the finished link is what gets
      // escaped for the attribute.
      out << "<a href=\"" << escapeHtml(encodeLink(d.page)) << "\">both games</a>";
    }
    out << "</td></tr>\n";
  }
  out << "</table>\n";
}

}  // namespace league
