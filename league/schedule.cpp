/*
 * Lays out a league's games in whole rounds and deals them out to shards. A round takes the groups
 * of bots in a fixed order, draws one seed for each and plays it once per rotation of the join
 * order. A game's index is its position in that list, and shards are cut by index alone, so
 * workers agree on the split only if they build the schedule from the same arguments.
 */
#include "league/schedule.h"

#include <cerrno>
#include <cstdlib>

#include "arena/common/random.h"

namespace league {

namespace {

// Every group of `size` bots out of `bots`, in lexicographic order.
std::vector<std::vector<int>> groups(int bots, int size) {
  std::vector<std::vector<int>> all;
  std::vector<int> group(size);
  for (int i = 0; i < size; ++i) group[i] = i;
  for (;;) {
    all.push_back(group);
    // Finds the rightmost place that can still rise; place `at` tops out at bots - size + at. For
    // 3 out of 4, {0,1,3} has its last place at the top, so the middle one rises to 2 and the next
    // group is {0,2,3}.
    int at = size - 1;
    while (at >= 0 && group[at] == bots - size + at) --at;
    if (at < 0) return all;
    ++group[at];
    for (int i = at + 1; i < size; ++i) group[i] = group[i - 1] + 1;
  }
}

// The first character must be a digit because strtol would also take blanks and a sign. The cap
// keeps the later casts to int in range, and `value` is untouched on failure.
bool parseCount(const std::string& text, long* value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed > 1000000) return false;
  *value = parsed;
  return true;
}

}  // namespace

// The count is tested only between rounds: 3 bots in pairs make rounds of 3 * 2 = 6 games, so
// asking for 7 gives 12.
std::vector<Fixture> schedule(int bots, int players_per_game, int games,
                              std::uint64_t league_seed) {
  const std::vector<std::vector<int>> all = groups(bots, players_per_game);
  std::vector<Fixture> out;
  // The arena's own generator: the seeds are the same on every platform.
  arena::Random random(league_seed);
  // Round by round: every group plays one seed in each rotation.
  while (static_cast<int>(out.size()) < games) {
    for (const std::vector<int>& group : all) {
      const std::uint64_t seed = random.next() & 0xFFFFFFFFull;
      for (int turn = 0; turn < players_per_game; ++turn) {
        Fixture game;
        game.index = static_cast<int>(out.size());
        game.seed = seed;
        for (int place = 0; place < players_per_game; ++place) {
          // Turn 1 of the group {0,2,3} joins as 2, 3, 0.
          game.players.push_back(group[(place + turn) % players_per_game]);
        }
        out.push_back(game);
      }
    }
  }
  return out;
}

bool parseShard(const std::string& text, Shard* shard, std::string* error) {
  const std::size_t slash = text.find('/');
  long index = 0, count = 0;
  if (slash == std::string::npos || !parseCount(text.substr(0, slash), &index) ||
      !parseCount(text.substr(slash + 1), &count)) {
    *error = "a shard is i/n, two whole numbers: " + text;
    return false;
  }
  // A negative index cannot get here, since parseCount refuses the sign.
  if (count < 1 || index >= count) {
    *error = "shard " + text + " is out of range: i/n needs 0 <= i < n";
    return false;
  }
  shard->index = static_cast<int>(index);
  shard->count = static_cast<int>(count);
  return true;
}

// Games keep their index and order. The count must not be zero, which parseShard ensures.
std::vector<Fixture> gamesOfShard(const std::vector<Fixture>& games, const Shard& shard) {
  std::vector<Fixture> out;
  for (const Fixture& game : games) {
    if (game.index % shard.count == shard.index) out.push_back(game);
  }
  return out;
}

}  // namespace league
