/*
 * Writes a league's plan to a folder and reads it back, so that a worker can check that the plan
 * and its own schedule agree on a shard's games. writePlan cuts the games with splitIntoShards,
 * turns each into a line with fixtureLine and writes the shard lists before the two files that
 * readPlan looks for. shardListsGames rebuilds the same lines with fixtureLine and compares them
 * with the stored list. Failures come back as false with a message in `error`, and nothing is kept
 * in memory between calls.
 */
#include "league/plan.h"

#include <filesystem>
#include <sstream>

#include "league/league_settings.h"
#include "league/own_file.h"
#include "league/report.h"

namespace league {

namespace {

std::string shardPath(const std::string& dir, int shard) {
  return dir + "/shard-" + std::to_string(shard) + ".jsonl";
}

// The text of a file of the plan; false when it cannot be read (`refused`
// set when it is there but not taken: a link, say, with `error` set).
bool readText(const std::string& path, std::uint64_t limit, std::string* text, bool* refused,
              std::string* error) {
  // `refused` is raised here but never cleared, so a caller sets it to false first and may share
  // it between several reads.
  const ReadOutcome outcome = readOwnFile(path, limit, text, error);
  *refused = *refused || outcome == ReadOutcome::REFUSED;
  return outcome == ReadOutcome::READ;
}

bool writeText(const std::string& path, const std::string& text, std::string* error) {
  return writeOwnFile(path, text, error);
}

// Both the text of plan.json and the comparison with a plan already there are built here, so the
// two keep the same keys.
nlohmann::json countsOf(int shards, std::size_t games) {
  return {{"shards", shards}, {"games", games}};
}

}  // namespace

std::vector<std::vector<Fixture>> splitIntoShards(const std::vector<Fixture>& games, int shards) {
  std::vector<std::vector<Fixture>> out;
  for (int i = 0; i < shards; ++i) out.push_back(gamesOfShard(games, Shard{i, shards}));
  return out;
}

nlohmann::json fixtureLine(const Fixture& game, const std::vector<std::string>& bots) {
  nlohmann::json players = nlohmann::json::array();
  for (const int place : game.players) {
    // A place outside `bots` becomes an empty name instead of an index out of range.
    players.push_back(place >= 0 && place < static_cast<int>(bots.size()) ? bots[place] : "");
  }
  return {{"game", game.index}, {"seed", game.seed}, {"players", players}};
}

bool writePlan(const std::string& dir, const nlohmann::json& league,
               const std::vector<Fixture>& games, int shards, std::string* error) {
  std::error_code fs_error;
  std::filesystem::create_directories(dir, fs_error);
  // A folder that is already there is no error, so the error code is tested and not the returned
  // bool.
  if (fs_error) {
    *error = "cannot make " + dir + ": " + fs_error.message();
    return false;
  }
  const nlohmann::json counts = countsOf(shards, games.size());
  Plan held;
  std::string unused;
  // One of the two files is enough to count as a plan, and a folder with only one is then refused
  // because readPlan fails. Shard lists alone do not count: writing that stopped before
  // league.json can simply be run again.
  if (std::filesystem::exists(dir + "/league.json") ||
      std::filesystem::exists(dir + "/plan.json")) {
    // The shard lists are not compared here. When the league and the counts match, all the files
    // are written anew below.
    if (!readPlan(dir, &held, &unused) || held.league != league ||
        countsOf(held.shards, held.games) != counts) {
      *error = dir + " holds another plan: give a new directory";
      return false;
    }
  }
  const std::vector<std::string> bots = botNames(league);
  const std::vector<std::vector<Fixture>> split = splitIntoShards(games, shards);
  // A shard without games still gets its file, an empty one: 2 games in 3 shards leave
  // shard-2.jsonl empty, and shardListsGames accepts it for an empty list of games.
  for (int i = 0; i < shards; ++i) {
    std::string lines;
    for (const Fixture& game : split[i]) lines += fixtureLine(game, bots).dump() + "\n";
    if (!writeText(shardPath(dir, i), lines, error)) return false;
  }
  // league.json and plan.json last: a plan that has them is whole.
  return writeText(dir + "/league.json", league.dump(2) + "\n", error) &&
         writeText(dir + "/plan.json", counts.dump(2) + "\n", error);
}

// `plan` is filled only after every check has passed, so on false it keeps what it held.
bool readPlan(const std::string& dir, Plan* plan, std::string* error) {
  std::string league_text, counts_text, refusal;
  bool refused = false;
  if (!readText(dir + "/league.json", kMaxLeagueFileBytes, &league_text, &refused, &refusal) ||
      !readText(dir + "/plan.json", kMaxLeagueFileBytes, &counts_text, &refused, &refusal)) {
    *error = refused
                 ? refusal
                 : dir + " holds no plan (league.json and plan.json): write one with league plan";
    return false;
  }
  // With exceptions turned off, text that is not JSON parses to a discarded value, which
  // is_object() below turns down.
  const nlohmann::json league = nlohmann::json::parse(league_text, nullptr, false);
  const nlohmann::json counts = nlohmann::json::parse(counts_text, nullptr, false);
  long long shards = 0, games = 0;
  std::string why;
  // The games are the schedule's, rounded up to whole rounds: at most twice
  // as many as a league may ask for.
  const WholeRange planned_games{"", "games", 1, 2 * kGamesRange.high};
  // The object checks come first, so `why` stays empty when either file is no object, and the
  // message then blames no field of plan.json.
  if (!league.is_object() || !counts.is_object() ||
      !wholeFromJson(kShardsRange, counts, &shards, &why) ||
      !wholeFromJson(planned_games, counts, &games, &why)) {
    *error = dir + " holds no readable plan" + (why.empty() ? "" : " (plan.json: " + why + ")");
    return false;
  }
  plan->league = league;
  plan->shards = static_cast<int>(shards);
  plan->games = static_cast<int>(games);
  return true;
}

bool shardListsGames(const std::string& dir, int shard, const std::vector<Fixture>& games,
                     const std::vector<std::string>& bots, std::string* error) {
  const std::string path = shardPath(dir, shard);
  std::string text, refusal;
  bool refused = false;
  if (!readText(path, kMaxGamesFileBytes, &text, &refused, &refusal)) {
    *error = refused ? refusal : "the plan has no " + path;
    return false;
  }
  std::istringstream lines(text);
  std::string line;
  std::size_t count = 0;
  while (std::getline(lines, line)) {
    if (count >= games.size() ||
        nlohmann::json::parse(line, nullptr, false) != fixtureLine(games[count], bots)) {
      *error = path + ": line " + std::to_string(count + 1) +
               " is not the game this league plays there; write the plan again with this league";
      return false;
    }
    ++count;
  }
  // Reached when every line matched but the list may have stopped early, as with 5 lines for 6
  // games.
  if (count != games.size()) {
    *error = path + " lists " + std::to_string(count) + " games, not the shard's " +
             std::to_string(games.size());
    return false;
  }
  return true;
}

}  // namespace league
