// Where the games of an A/B test (league ab) part: each seed is played
// twice, A in the first seat in one game and B in the other, so that the
// two games differ only by which version plays each seat. Their replays
// are compared (arena compare), and every seed whose games differ is
// listed with the first tick at which their worlds differ and the outcome
// of the first seat in each (A's in A's game, B's in B's), sorted by how
// much that outcome moved, most first, each with its compare page.
// Reads the games' replays; writes only the compare pages asked for.
#ifndef KELVANOR_LEAGUE_AB_DIFFERENCES_H_
#define KELVANOR_LEAGUE_AB_DIFFERENCES_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "league/game_store.h"

namespace league {

// One seed whose two games differ.
struct AbDifference {
  std::uint64_t seed = 0;
  int game_a = 0;  // the game A played first in
  int game_b = 0;  // the game B played first in
  int first_tick = -1;
  int rank_a = 0;  // A's in game_a
  double vapour_a = 0;
  int rank_b = 0;  // B's in game_b
  double vapour_b = 0;
  std::string page;  // the compare page, from the report's folder; empty for none
};

// How much the first seat's outcome moved from A's game to B's: a place of
// rank counts for more than any vapour.
double outcomeMoved(const AbDifference& difference);

// Most moved first; of those that moved as much, the lower seed first.
void sortByMoved(std::vector<AbDifference>* differences);

struct AbDifferences {
  int seeds = 0;     // seeds both of whose games were kept
  int compared = 0;  // of those, seeds whose two replays were compared
  int without_replays = 0;  // seeds a game of which kept no replay
  std::vector<std::string> unread;  // why a seed's replays could not be compared
  std::vector<AbDifference> listed;  // sortByMoved
};

// The differences of `games` (an A/B test's, of the bots a and b), games[i]
// loaded from the results directory dirs[sources[i]], whose replays are
// looked for where the league keeps them (games/game-I/seed-S/ under it).
// When `pages_dir` is given (a folder that is there), a compare page is
// written in it for each seed listed, seed-S-games-I-J.html, and linked as
// `pages_link` + "/" + that name.
AbDifferences abDifferences(const std::vector<GameRecord>& games,
                            const std::vector<std::size_t>& sources,
                            const std::vector<std::string>& dirs, const std::string& a,
                            const std::string& b, const std::string& pages_dir = "",
                            const std::string& pages_link = "");

// The text the terminal shows: a line of what was compared, then the `top`
// seeds that moved most, each with its page as a path from where `report`
// (the report page's path) is, and how many more `report` lists. Safe for
// a terminal.
std::string differencesText(const AbDifferences& differences, std::size_t top,
                            const std::string& report);

// The report page's section: every seed listed, each linked to its page.
void writeDifferencesSection(std::ostream& out, const AbDifferences& differences);

}  // namespace league

#endif  // KELVANOR_LEAGUE_AB_DIFFERENCES_H_
