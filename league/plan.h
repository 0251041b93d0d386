// A league cut into shards in advance, for workers that each play one shard
// into a results directory of their own. The plan's folder holds league.json
// (the league with its seed, as each shard's results directory will hold
// it), plan.json (how many shards and games) and shard-I.jsonl (the games of
// shard I, one line each: index, seed and players by name), which a worker
// checks against the games it would play. Single-threaded.
#ifndef KELVANOR_LEAGUE_PLAN_H_
#define KELVANOR_LEAGUE_PLAN_H_

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "league/schedule.h"

namespace league {

// The games of each of `shards` shards: shard i holds the games whose index
// is i modulo `shards` (what `--shard i/shards` plays), so that no two shards
// differ by more than one game.
// REQUIRES: shards >= 1.
std::vector<std::vector<Fixture>> splitIntoShards(const std::vector<Fixture>& games, int shards);

// A game as its line in shard-I.jsonl; `bots` names the bots by their place.
nlohmann::json fixtureLine(const Fixture& game, const std::vector<std::string>& bots);

struct Plan {
  nlohmann::json league;  // league.json
  int shards = 0;
  int games = 0;
};

// Writes the plan of `league`, whose games are `games`, cut into `shards`
// shards, into the folder `dir` (made if need be). Writing the same plan
// again is allowed; false with `error` set when `dir` holds another plan or
// cannot be written.
// REQUIRES: 1 <= shards.
bool writePlan(const std::string& dir, const nlohmann::json& league,
               const std::vector<Fixture>& games, int shards, std::string* error);

// The plan in `dir`; false with `error` set when `dir` holds none.
bool readPlan(const std::string& dir, Plan* plan, std::string* error);

// Whether shard `shard` of the plan in `dir` lists exactly `games`, the games
// this program schedules for it; false with `error` set otherwise (a plan cut
// by a program that schedules differently, or changed by hand).
bool shardListsGames(const std::string& dir, int shard, const std::vector<Fixture>& games,
                     const std::vector<std::string>& bots, std::string* error);

}  // namespace league

#endif  // KELVANOR_LEAGUE_PLAN_H_
