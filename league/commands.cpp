/*
 * Turns command lines into plans, shards and report pages, with exit status 2 for a refused league
 * or command line and 1 for files that fail or disagree. Planning settles the seed, schedules the
 * games from it and writes both settings and games; a worker later reads the settings back,
 * schedules again and goes on only if its games match the plan's. Reporting loads the games with
 * the index of the directory each came from, and replay links depend on that pairing staying in
 * step.
 */
#include "league/commands.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>

#include "arena/common/terminal_text.h"
#include "league/ab_differences.h"
#include "league/html_report.h"
#include "league/own_file.h"
#include "league/plan.h"
#include "league/report.h"
#include "league/results_dir.h"
#include "league/schedule.h"

namespace league {

namespace {

// The message of a --shard that is not one of the plan's, or empty when it is.
std::string shardRefusal(const Flags& flags, const Plan& plan, Shard* shard) {
  std::string error;
  const bool parsed = parseShard(flags.run.shard, shard, &error);
  // RunSettings::shard starts as "0/1", which would fit a plan of one shard, so a forgotten flag
  // has to be told apart by `given` and not by the parsed value.
  const bool given = flags.given.count("--shard") > 0;
  if (given && parsed && shard->count == plan.shards) return "";
  return std::string("league: ") +
         (!given   ? "--plan needs --shard I/N"
          : parsed ? "shard " + flags.run.shard + " is not one of the plan's"
                   : error) +
         "; the plan in " + flags.run.plan + " has " + std::to_string(plan.shards) +
         " shards: give --shard I/" + std::to_string(plan.shards) + " with I from 0 to " +
         std::to_string(plan.shards - 1);
}

}  // namespace

std::string startFolder() {
  std::error_code error;
  // The overload with an error code does not throw for a folder that cannot be read or has been
  // removed; that case becomes the empty string.
  const std::filesystem::path here = std::filesystem::current_path(error);
  return error ? "" : here.string();
}

void fail(const std::string& message) {
  std::cerr << "league: " << arena::printable(message) << std::endl;
}

namespace {

// The seeds of an A/B test whose games part that the terminal shows; the
// report page lists them all.
constexpr std::size_t kDifferencesShown = 5;

// The paths from `report_dir` to each game's replay page, empty for a game
// whose page was not written; games[i] was loaded from dirs[sources[i]].
std::vector<std::string> replayPages(const std::vector<GameRecord>& games,
                                     const std::vector<std::size_t>& sources,
                                     const std::vector<std::string>& dirs,
                                     const std::string& report_dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> links;
  // Adds one entry for each game, empty or not, so that links[i] stays the link of games[i] for
  // the page and the list of lost games.
  for (std::size_t i = 0; i < games.size(); ++i) {
    std::string link = replayPageLink(games[i], dirs[sources[i]], report_dir);
    std::error_code error;
    // The link is relative to the report's folder, so it is joined to that before the test; with
    // an empty `report_dir` it is tested from the current folder. A path that cannot be examined
    // counts as no page.
    if (!link.empty() && !fs::is_regular_file(fs::path(report_dir) / link, error)) link.clear();
    links.push_back(link);
  }
  return links;
}

}  // namespace

bool writeReportPage(const std::string& file, const std::vector<GameRecord>& games,
                     const std::vector<std::size_t>& sources, const std::vector<std::string>& dirs,
                     const nlohmann::json& league) {
  namespace fs = std::filesystem;
  const fs::path page(file);
  const std::vector<std::string> links =
      replayPages(games, sources, dirs, page.parent_path().string());
  // The temporary file lies in the same folder as the page, which keeps the rename below within
  // one file system.
  const std::string part = file + ".part";
  HtmlReportOptions options;
  // Declared outside the A/B block because `options` keeps a pointer to it that writeHtmlReport
  // reads after that block has ended.
  AbDifferences differences;
  const std::vector<std::string> bots = botNames(league);
  if (league.contains("sprt") && bots.size() == 2) {
    // An A/B test: the seeds whose games part, each with its compare page
    // in compare/ beside the report.
    const std::string report_dir = page.parent_path().empty() ? "." : page.parent_path().string();
    std::string why;
    const std::string pages = report_dir + "/compare";
    // Failing to make the folder costs only the compare pages: the reason is printed,
    // abDifferences gets an empty folder name, and the report is still written.
    const bool made = makeOwnFolder(pages, &why);
    if (!made) fail(why);
    differences = abDifferences(games, sources, dirs, bots[0], bots[1], made ? pages : "",
                                "compare");
    std::cout << differencesText(differences, kDifferencesShown, file);
    options.differences = &differences;
  }
  {
    // The whole page is rendered into a string first, so the file is opened for writing only once
    // its content is complete.
    std::ostringstream out;
    writeHtmlReport(out, games, links, league, options);
    std::string why;
    if (!writeOwnFile(part, out.str(), &why)) {
      fail(why);
      return false;
    }
  }
  std::error_code error;
  // Replaces an earlier page in one step; until then a reader of `file` still sees the old one.
  fs::rename(part, file, error);
  if (error) {
    std::cerr << "league: cannot write " << file << ": " << error.message() << std::endl;
    // Reuses `error`, so the reason for the failed rename has to be printed before this call
    // overwrites it.
    fs::remove(part, error);
    return false;
  }
  std::cout << "report: " << file << " (open it in a browser)" << std::endl;
  return true;
}

bool writeReportPage(const std::string& dir, const std::vector<GameRecord>& games,
                     const nlohmann::json& league) {
  // All games come from the one directory, so each source index is 0, pointing at the only entry
  // of the list of directories.
  return writeReportPage(dir + "/report.html", games, std::vector<std::size_t>(games.size(), 0),
                         {dir}, league);
}

int takePlan(Flags* flags) {
  // Refused before the plan is read, since takeLeagueJson would otherwise replace the values given
  // here without a word.
  for (const char* fixed :
       {"--bot", "--games", "--players-per-game", "--seed", "--ticks", "--clock", "--resume"}) {
    if (flags->given.count(fixed) > 0) {
      std::cerr << "league: the plan fixes the league; leave out " << fixed << " with --plan"
                << std::endl;
      return 2;
    }
  }
  Plan plan;
  std::string error;
  if (!readPlan(flags->run.plan, &plan, &error)) {
    fail(error);
    return 1;
  }
  if (!takeLeagueJson(plan.league, flags, &error)) {
    fail(flags->run.plan + ": " + error);
    return 1;
  }
  const int invalid = checkLeague(*flags, std::cerr);
  if (invalid != 0) return invalid;
  Shard shard;
  // Also fills `shard`, which gamesOfShard and shardListsGames need below; it is to be used only
  // once the refusal has come back empty.
  const std::string refusal = shardRefusal(*flags, plan, &shard);
  if (!refusal.empty()) {
    std::cerr << refusal << std::endl;
    return 2;
  }
  const LeagueSettings& league = flags->league;
  // The games are computed again from the plan's settings and then compared, so a program that
  // schedules differently from the planner is stopped before it plays.
  const std::vector<Fixture> all = schedule(static_cast<int>(league.bots.size()),
                                            league.players_per_game, league.games, league.seed);
  // The count is tested first and leaves `error` empty, which selects the first message: a plan of
  // 10 games against a schedule of 12 says it plans 10 games, not this league's 12. If the counts
  // agree, shardListsGames supplies the text.
  if (static_cast<int>(all.size()) != plan.games ||
      !shardListsGames(flags->run.plan, shard.index, gamesOfShard(all, shard),
                       botNames(plan.league), &error)) {
    std::cerr << "league: "
              << (error.empty() ? flags->run.plan + " plans " + std::to_string(plan.games) +
                                      " games, not this league's " + std::to_string(all.size())
                                : error)
              << std::endl;
    return 1;
  }
  return 0;
}

int planLeague(Flags flags) {
  // `given` is a sorted set, so with several unwanted flags the first in alphabetical order is
  // named: --pin --jobs 3 complains about --jobs.
  for (const std::string& flag : flags.given) {
    if (flag != "--bot" && flag != "--games" && flag != "--players-per-game" && flag != "--seed" &&
        flag != "--ticks" && flag != "--clock" && flag != "--shards" && flag != "--out") {
      std::cerr << "league: plan takes no " << flag
                << " (what a shard's worker does is given to league run --plan)" << std::endl;
      return 2;
    }
  }
  const int shards = flags.run.shards;
  // 0 is the starting value of RunSettings::shards and means that the flag was left out.
  if (shards == 0) {
    std::cerr << "league: plan needs --shards N" << kSeeHelp << std::endl;
    return 2;
  }
  const int invalid = checkLeague(flags, std::cerr);
  if (invalid != 0) return invalid;
  LeagueSettings& league = flags.league;
  // Drawn before scheduling and stored in `league`, so the written plan carries the same seed that
  // produced its games. The mask keeps the drawn value within 32 bits.
  if (!flags.has_seed) league.seed = std::random_device{}() & 0xFFFFFFFFu;
  league.folder = startFolder();
  const std::vector<Fixture> all = schedule(static_cast<int>(league.bots.size()),
                                            league.players_per_game, league.games, league.seed);
  // Games are dealt out by their number modulo the shard count, so more shards than games would
  // leave some with nothing to play.
  if (shards > static_cast<int>(all.size())) {
    std::cerr << "league: --shards " << shards << " is more than the league's " << all.size()
              << " games" << std::endl;
    return 2;
  }
  const std::string& out = flags.run.out;
  const std::string dir = out + "/plan";
  std::string error;
  if (!writePlan(dir, toJson(league), all, shards, &error)) {
    fail(error);
    return 1;
  }
  // Rounded down: 10 games in 3 shards give 3 with a remainder of 1, printed as "3 or 4", while 12
  // games in 3 shards print just "4".
  const std::size_t fewest = all.size() / shards;
  std::cout << "league seed " << league.seed << ": " << all.size() << " games in " << shards
            << " shards of " << fewest
            << (all.size() % shards == 0 ? "" : " or " + std::to_string(fewest + 1)) << "; plan in "
            << dir << "\n"
            << "play shard I (0 to " << shards - 1 << ") with: league run --plan " << dir
            << " --shard I/" << shards << " --out " << out << "/shard-I\n"
            << "then merge them with: league report " << out << "/shard-*" << std::endl;
  return 0;
}

int reportLeague(int argc, char** argv) {
  std::vector<std::string> dirs;
  std::string html, lost_by;
  bool lost_by_given = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    const bool takes_value = arg == "--html" || arg == "--lost-by";
    // The next argument is taken as the value even if it starts with dashes. When a flag is
    // repeated, the last value wins.
    if (takes_value && i + 1 < argc) {
      (arg == "--html" ? html : lost_by) = argv[++i];
      // Kept apart from the text so that an empty name still counts as a question, and is then
      // looked up like any other.
      lost_by_given = lost_by_given || arg == "--lost-by";
    } else if (arg.rfind("--", 0) == 0) {
      // A flag that takes a value gets here only as the last argument, hence the two messages.
      std::cerr << "league: " << (takes_value ? "missing value for " : "unknown flag ") << arg
                << kSeeHelp << std::endl;
      return 2;
    } else {
      dirs.push_back(arg);
    }
  }
  if (dirs.empty()) {
    std::cerr << "league: report needs a results directory" << kSeeHelp << std::endl;
    return 2;
  }
  nlohmann::json held;
  std::vector<GameRecord> games;
  std::vector<std::size_t> sources;
  std::string error;
  if (!GameStore::load(dirs, &held, &games, &error, &sources)) {
    fail(error);
    return 1;
  }
  if (lost_by_given) {
    // A question about the games: the page stays as it was.
    const std::vector<std::string> bots = botNames(held);
    // A misspelt name is an error; without this test it could pass for a bot that lost no games.
    if (std::find(bots.begin(), bots.end(), lost_by) == bots.end()) {
      std::string names;
      for (const std::string& bot : bots) names += (names.empty() ? "" : ", ") + bot;
      fail("the league has no bot " + lost_by + " (its bots: " + names + ")");
      return 2;
    }
    std::cout << lostGamesText(games, replayPages(games, sources, dirs, ""), lost_by);
    return 0;
  }
  std::cout << reportText(games, held);
  // The default page goes beside the first directory's results, even when several shards are
  // merged.
  if (html.empty()) html = dirs[0] + "/report.html";
  // The text report is already on standard output by now, so status 1 here means that only the
  // page is lacking.
  return writeReportPage(html, games, sources, dirs, held) ? 0 : 1;
}

}  // namespace league
