// Which games a league plays: fixed in advance from the league's seed, so
// that the same command plays the same games, and cut into shards that any
// worker can play on its own. Pure functions; no I/O.
#ifndef KELVANOR_LEAGUE_SCHEDULE_H_
#define KELVANOR_LEAGUE_SCHEDULE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace league {

// One game of the league, fixed in advance.
struct Fixture {
  int index = 0;             // its place in the schedule, from 0
  std::uint64_t seed = 0;    // the arena's seed for it
  std::vector<int> players;  // bots in join order, by their place on the command line
};

// Games of `players_per_game` bots out of `bots`, `games` of them at least:
// every group of bots (every pair, for two) in turn, each group on seeds of
// its own, every seed played once in each rotation of the group's join
// order, so that no bot gains from its place. The count is rounded up to
// whole sets of rotations. The seeds come from `league_seed`.
// REQUIRES: 2 <= players_per_game <= bots.
std::vector<Fixture> schedule(int bots, int players_per_game, int games, std::uint64_t league_seed);

// A shard "i/n": the games whose index is i modulo n. False, with `error`
// set, for a text that is not two whole numbers with 0 <= i < n.
struct Shard {
  int index = 0;
  int count = 1;
};
bool parseShard(const std::string& text, Shard* shard, std::string* error);
std::vector<Fixture> gamesOfShard(const std::vector<Fixture>& games, const Shard& shard);

}  // namespace league

#endif  // KELVANOR_LEAGUE_SCHEDULE_H_
