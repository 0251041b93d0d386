/*
 * Builds leagues and game records in memory, renders them to one string of HTML and looks for
 * exact pieces of markup in it, so a change of attribute order or of digits in the page shows up
 * here as a failure. The fixtures make the league's JSON and its games, `page` renders them with a
 * small bootstrap, and `cut` and `occurrences` narrow the string to one element or count its
 * marks. Where a figure comes from the rating code, the expected value is computed by calling that
 * code with the same games and options rather than written down. Link encoding, link paths and the
 * rating history are tested directly, without a page. Tests share no state, so their order does
 * not matter.
 */
#include "league/html_report.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "league/report.h"

namespace league {
namespace {

// The order of `names` sets the bot indexes, which the tests use later as positions in the rating
// table and as the numbers in `data-lost`. The seed is fixed at 7, so the resampled intervals
// repeat from run to run.
nlohmann::json leagueOf(const std::vector<std::string>& names) {
  // Starts as an explicit array so that a league without names holds `[]` and not null. In the
  // loop, a braced list whose items are all pairs led by a string becomes a JSON object.
  nlohmann::json bots = nlohmann::json::array();
  for (const std::string& name : names) bots.push_back({{"name", name}, {"command", "./" + name}});
  return {{"seed", 7},    {"bots", bots},       {"games", 4}, {"players_per_game", 2},
          {"ticks", 100}, {"clock", "lockstep"}};
}

// A game of `players` (bot, rank) in join order, replay kept unless told.
GameRecord game(int index, std::vector<std::pair<std::string, int>> players, bool replay = true) {
  GameRecord record;
  record.index = index;
  // Derived from the index so that each game has its own replay path: game 2 has seed 102 and
  // links to game-2/seed-102/replay-102.html.
  record.seed = 100 + index;
  record.ticks = 90;
  record.end = "one player left";
  for (const auto& [bot, rank] : players) {
    // The values are positional and must follow the member order of the player's record. The reply
    // times at its end are left out and stay zero, which the page takes as not measured.
    record.players.push_back({bot, rank, rank == 1 ? 300.0 : 0.0, 0, "game over", "exit 0"});
  }
  if (replay) {
    const std::string seed = std::to_string(record.seed);
    // The path begins with runs/, so tests that want links give "runs" as the results directory.
    // Without a replay the string stays empty, and that is what marks the game as having none.
    record.replay =
        "runs/games/game-" + std::to_string(index) + "/seed-" + seed + "/replay-" + seed + ".jsonl";
  }
  return record;
}

HtmlReportOptions quick() {
  HtmlReportOptions options;
  // Few resamples keep the tests quick. A test that compares the page's intervals with another
  // function's must pass these same ratings options, since another number of resamples gives other
  // intervals.
  options.ratings.bootstrap_samples = 40;
  return options;
}

std::string page(const std::vector<GameRecord>& games, const std::vector<std::string>& links,
                 const nlohmann::json& league) {
  std::ostringstream out;
  // The default of 50 history points stays in force, so a league of up to 50 games has one point
  // per game in its chart.
  writeHtmlReport(out, games, links, league, quick());
  return out.str();
}

// The text from the first `start` after `from` to the next `end`; empty
// when there is none.
std::string cut(const std::string& text, const std::string& start, const std::string& end,
                std::size_t from = 0) {
  const std::size_t at = text.find(start, from);
  if (at == std::string::npos) return "";
  // The search starts at `at`, the beginning of `start` itself, so `end` must not occur inside
  // `start` or the piece is cut short. When `end` is not found the piece runs to the end of the
  // text; otherwise it stops just before `end`.
  const std::size_t stop = text.find(end, at);
  return text.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t found = 0;
  // Moves on by one character and not by the length of `what`, so overlapping matches count too:
  // "aa" is found twice in "aaa". The markup searched for here does not overlap itself.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++found;
  }
  return found;
}

// The ampersand has to be handled before the other characters or in the same single pass. Replaced
// last, it would turn the "&lt;" made from "<" into "&amp;lt;", and the second case would fail.
TEST(HtmlReportTest, EscapesMarkupCharacters) {
  const struct {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"kelvanor", "kelvanor"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a & b", "a &amp; b"},
      {"say \"hi\" or 'ho'", "say &quot;hi&quot; or &#39;ho&#39;"},
      {"&amp;", "&amp;amp;"},  // escaped again, not taken as a reference
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(escapeHtml(c.text), c.escaped);
  }
}

// Puts markup in each place where the page takes text from outside: bot names, a command, the
// clock, a game's end, a reason for leaving and a link. The names in the game must equal those in
// the league, or the players would not belong to its bots.
TEST(HtmlReportTest, TextFromTheResultsCannotBecomeMarkup) {
  const std::string evil = "<script>alert(1)</script>";
  nlohmann::json league = leagueOf({evil, "b\"><img src=x onerror=alert(2)>"});
  league["bots"][0]["command"] = "./bot --name '</code><script>alert(3)</script>'";
  league["clock"] = "<b>lockstep</b>";
  GameRecord record = game(0, {{evil, 1}, {"b\"><img src=x onerror=alert(2)>", 2}});
  record.end = "<i>over</i>";
  record.players[1].left = "sent <garbage>";  // dropped, with the reason shown
  const std::string html = page({record}, {"games/game-0/x.html\"><script>"}, league);
  // The page has no script of its own, so a single "<script" anywhere means that some text got
  // through unescaped.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("<b>lockstep"), std::string::npos);
  EXPECT_EQ(html.find("<i>over"), std::string::npos);
  EXPECT_EQ(html.find("<garbage>"), std::string::npos);
  // The searches above would also pass on a page that left the texts out. These last ones require
  // them to be present, as character references in text and percent-encoded in the link.
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("&lt;/code&gt;&lt;script&gt;alert(3)"), std::string::npos);
  EXPECT_NE(html.find("href=\"games/game-0/x.html%22%3E%3Cscript%3E\""), std::string::npos);
}

// Encoding works byte by byte, so a character of two bytes in UTF-8 gives two escapes: C3 A9
// becomes %C3%A9. The input is taken as a plain path, so a percent sign in it is encoded as well
// and "c%d" becomes "c%25d".
TEST(HtmlReportTest, LinksArePercentEncodedRelativePaths) {
  const struct {
    const char* path;
    const char* link;
  } cases[] = {
      {"games/game-1/seed-2/replay-2.html", "games/game-1/seed-2/replay-2.html"},
      {"../a b/x~y_z.html", "../a%20b/x~y_z.html"},
      {"javascript:alert(1)/x", "javascript%3Aalert%281%29/x"},  // no scheme
      {"a#b?c%d", "a%23b%3Fc%25d"},                              // no fragment or query
      {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(encodeLink(c.path), c.link);
  }
}

// The directory inside `replay` does not reach the link: "/old/place" vanishes, and the path is
// built from the results directory, the index 3 and the seed 77. From runs/s0/ to runs/s1 the link
// climbs one level and enters s1, the trailing slash not counting as a level. "a b#1" stays as it
// is here, because percent-encoding happens later, when the page is written.
TEST(HtmlReportTest, ReplayLinksAreRelativeToTheReport) {
  const struct {
    const char* name;
    std::string replay;
    const char* results_dir;
    const char* report_dir;
    const char* link;
  } cases[] = {
      {"beside the results", "runs/games/game-3/seed-77/replay-77.jsonl", "runs", "runs",
       "games/game-3/seed-77/replay-77.html"},
      {"written from elsewhere, then moved", "/old/place/games/game-3/seed-77/replay-77.jsonl",
       "moved/here", "moved/here", "games/game-3/seed-77/replay-77.html"},
      {"a shard beside the first", "s1/games/game-3/seed-77/replay-77.jsonl", "runs/s1", "runs/s0/",
       "../s1/games/game-3/seed-77/replay-77.html"},
      {"absolute directories", "x/games/game-3/seed-77/replay-77.jsonl", "/tmp/x/a", "/tmp/y",
       "../x/a/games/game-3/seed-77/replay-77.html"},
      {"a directory with odd characters", "r/games/game-3/seed-77/replay-77.jsonl", "a b#1", ".",
       "a b#1/games/game-3/seed-77/replay-77.html"},
      {"a compressed replay (format 2)", "runs/games/game-3/seed-77/replay-77.jsonl.gz", "runs",
       "runs", "games/game-3/seed-77/replay-77.html"},
      {"no replay kept", "", "runs", "runs", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's own seed and replay path are replaced below, so that the cases control both.
    GameRecord record = game(3, {{"a", 1}, {"b", 2}}, false);
    record.seed = 77;
    record.replay = c.replay;
    EXPECT_EQ(replayPageLink(record, c.results_dir, c.report_dir), c.link);
  }
}

TEST(HtmlReportTest, OnlyGamesWithAReplayLinkToOne) {
  const std::vector<GameRecord> games = {game(0, {{"a", 1}, {"b", 2}}),
                                         game(1, {{"b", 1}, {"a", 2}}, false),
                                         game(2, {{"a", 2}, {"b", 1}})};
  std::vector<std::string> links;
  // A game without a replay still adds an empty string, since `links` is matched to `games` by
  // position and must hold one entry for each game or none at all.
  for (const GameRecord& record : games) links.push_back(replayPageLink(record, "runs", "runs"));
  const std::string html = page(games, links, leagueOf({"a", "b"}));
  EXPECT_EQ(occurrences(html, "class=\"replay\""), 2u);
  // The closing quote after the number belongs to the search, so that game 1 is not mistaken for a
  // game 10 or later.
  EXPECT_NE(cut(html, "<tr class=\"game\" data-game=\"0\"", "</tr>")
                .find("href=\"games/game-0/seed-100/replay-100.html\""),
            std::string::npos);
  EXPECT_EQ(cut(html, "<tr class=\"game\" data-game=\"1\"", "</tr>").find("<a"), std::string::npos);
  EXPECT_NE(cut(html, "<tr class=\"game\" data-game=\"2\"", "</tr>")
                .find("href=\"games/game-2/seed-102/replay-102.html\""),
            std::string::npos);
  // Without links, no game links, even one with a replay.
  EXPECT_EQ(page(games, {}, leagueOf({"a", "b"})).find("class=\"replay\""), std::string::npos);
}

TEST(HtmlReportTest, TheMatrixGivesEachPairsWinRateAndMeanRank) {
  // a and b meet four times, a ahead in three (ranks 1, 2, 1, 2 of a); c
  // plays once, first, ahead of a (2nd) and b (3rd); d never plays.
  nlohmann::json league = leagueOf({"a", "b", "c", "d"});
  // Game 2 names b before a although a won it, so the result has to come from the ranks and not
  // from the join order.
  const std::vector<GameRecord> games = {
      game(0, {{"a", 1}, {"b", 2}}), game(1, {{"b", 1}, {"a", 2}}), game(2, {{"b", 2}, {"a", 1}}),
      game(3, {{"c", 1}, {"a", 2}, {"b", 3}})};
  const std::string html = page(games, {}, league);
  // The mean rank is the place in the whole game, not the place within the pair: b against c shows
  // 3.00, because b was third of three. For b against a the ranks are 2, 1, 2 and 3, which make
  // 2.00. The wins count only who was ahead of the other, so a gets 3 of 4 against b though c won
  // the last game.
  const struct {
    const char* row;
    const char* column;
    const char* games;
    const char* wins;
    const char* shown;
  } cases[] = {
      {"a", "b", "4", "3", "75 %</span><span class=\"rank\">1.50"},
      {"b", "a", "4", "1", "25 %</span><span class=\"rank\">2.00"},
      {"a", "c", "1", "0", "0 %</span><span class=\"rank\">2.00"},
      {"c", "a", "1", "1", "100 %</span><span class=\"rank\">1.00"},
      {"b", "c", "1", "0", "0 %</span><span class=\"rank\">3.00"},
      {"c", "b", "1", "1", "100 %</span><span class=\"rank\">1.00"},
      {"a", "d", "0", "0", "-</span><span class=\"rank\">-"},  // never met
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " against " + c.column);
    const std::string cell = cut(
        html, std::string("data-row=\"") + c.row + "\" data-column=\"" + c.column + "\"", "</td>");
    ASSERT_FALSE(cell.empty());
    EXPECT_NE(cell.find(std::string("data-games=\"") + c.games + "\" data-wins=\"" + c.wins),
              std::string::npos)
        << cell;
    EXPECT_NE(cell.find(std::string("<span class=\"rate\">") + c.shown + "</span>"),
              std::string::npos)
        << cell;
  }
  EXPECT_EQ(occurrences(html, "class=\"pair\""), 12u);  // every ordered pair of four
}

TEST(HtmlReportTest, ChartsHaveOneMarkPerBotWithTheTextTablesFigures) {
  // In the order they finished, not that of their numbers.
  const std::vector<GameRecord> games = {
      game(2, {{"b", 1}, {"c", 2}}), game(0, {{"a", 1}, {"b", 2}}), game(1, {{"c", 1}, {"a", 2}}),
      game(3, {{"a", 1}, {"c", 2}})};
  const nlohmann::json league = leagueOf({"a", "b", "c"});
  const std::vector<std::string> bots = botNames(league);
  const std::string html = page(games, {}, league);
  // Takes the same games in the same order and the same options as the page, so that the
  // resamples, and with them the bounds, can agree to the printed digit.
  const RatingTable table = leagueRatings(games, league, quick().ratings);
  for (int i = 0; i < 3; ++i) {
    const std::string& bot = bots[i];
    SCOPED_TRACE(bot);
    const Rating& rating = table.ratings[i];
    EXPECT_LT(rating.low, rating.high);
    std::ostringstream figures;
    // One fixed decimal, in the order the page writes its attributes. The string is searched for
    // whole, so both the rounding and the order matter.
    figures << std::fixed << std::setprecision(1) << "data-elo=\"" << rating.elo << "\" data-low=\""
            << rating.low << "\" data-high=\"" << rating.high << "\"";
    EXPECT_EQ(occurrences(html, "<g class=\"interval\" data-bot=\"" + bot + "\" " + figures.str()),
              1u);
    // Four games are fewer than the 50 points allowed, so the history has one point for each game.
    EXPECT_NE(html.find("<polyline class=\"history\" data-bot=\"" + bot + "\" data-points=\"4\""),
              std::string::npos);
  }
  EXPECT_EQ(occurrences(html, "<g class=\"interval\""), 3u);
  EXPECT_EQ(occurrences(html, "<polyline class=\"history\""), 3u);
}

// One league, one set of intervals: the terminal's table, the page's data
// and league.json's ratings of the same games, come in the order they ended,
// give each bot the same interval, drawn from resamples seeded by the league.
TEST(HtmlReportTest, TheTerminalThePageAndLeagueJsonGiveTheSameIntervals) {
  std::vector<GameRecord> games;
  const char* const kBots[] = {"a", "b", "c"};
  // 37 and 60 have no common factor, so `number` takes each value from 0 to 59 once, in the order
  // 0, 37, 14, 51 and so on.
  for (int index = 0; index < 60; ++index) {
    // Games end out of their order; a beats b and c more often than not.
    const int number = (index * 37) % 60;
    // The first test holds when `number` modulo 5 is 0, 1 or 3, so a wins 36 of the 60 games. Even
    // numbers pit a against b and odd ones a against c: number 0 is a over b, 14 is b over a, 37
    // is c over a. Since b and c do not meet, their ratings are tied together only through a.
    const std::string first = kBots[(number * 7) % 5 < 3 ? 0 : 1 + number % 2];
    const std::string second = first == "a" ? kBots[1 + number % 2] : "a";
    games.push_back(game(number, {{first, 1}, {second, 2}}));
  }
  const nlohmann::json league = leagueOf({"a", "b", "c"});
  const std::string html = page(games, {}, league);
  const std::string text = reportText(games, league, quick().ratings);
  const nlohmann::json kept = ratingsJson(games, league, quick().ratings);
  EXPECT_EQ(kept["seed"], 7);
  EXPECT_EQ(kept["games"], 60);
  ASSERT_EQ(kept["bots"].size(), 3u);
  for (const nlohmann::json& bot : kept["bots"]) {
    const std::string name = bot["name"].get<std::string>();
    SCOPED_TRACE(name);
    // Rounds the JSON's figure to the digits of the report it is compared with, one decimal for
    // the page and none for the terminal.
    const auto shown = [&bot](const char* key, int digits) {
      std::ostringstream figure;
      figure << std::fixed << std::setprecision(digits) << bot[key].get<double>();
      return figure.str();
    };
    // Cut at the first ">", so the bounds must stand in this bot's own opening tag and cannot be
    // found in another bot's mark.
    const std::string mark = cut(html, "<g class=\"interval\" data-bot=\"" + name + "\"", ">");
    EXPECT_NE(mark.find("data-low=\"" + shown("low", 1) + "\" data-high=\"" + shown("high", 1) +
                        "\""),
              std::string::npos)
        << mark;
    // The terminal's row: "1     a                 12   [   -40,     70]".
    const std::string row = cut(text, std::string("  ") + name + " ", "\n");
    std::ostringstream interval;
    // The width holds for the next item only and so is set again for each bound. It pads on the
    // left, as in the terminal's columns.
    interval << "[" << std::setw(6) << shown("low", 0) << ", " << std::setw(6) << shown("high", 0)
             << "]";
    EXPECT_NE(row.find(interval.str()), std::string::npos) << row << "\n" << interval.str();
  }
  // Another league's seed draws other resamples.
  nlohmann::json other = league;
  other["seed"] = 8;
  // The games and options are unchanged, so a difference can come only from the seed. Were the
  // league's seed ignored, the two lists would be equal.
  EXPECT_NE(ratingsJson(games, other, quick().ratings)["bots"], kept["bots"]);
}

TEST(HtmlReportTest, GamesAreListedByNumberWithEachBotsFaultsCounted) {
  // A player who disconnected with "exit 1" counts as a crash and not as a drop, while one removed
  // for its time-outs, with "exit 0", counts as a drop and not as a crash.
  GameRecord crashed = game(5, {{"a", 1}, {"b", 2}});
  crashed.players[1].left = "disconnected";
  crashed.players[1].process = "exit 1";
  GameRecord timed_out = game(2, {{"b", 1}, {"a", 2}});
  timed_out.players[1].timeouts = 3;
  timed_out.players[1].left = "timed out 3 turns in a row";
  const std::string html =
      page({crashed, timed_out, game(4, {{"a", 1}, {"b", 2}})}, {}, leagueOf({"a", "b"}));
  const std::size_t two = html.find("data-game=\"2\"");
  const std::size_t four = html.find("data-game=\"4\"");
  const std::size_t five = html.find("data-game=\"5\"");
  // Finding game 5 is enough to assert. A missing game gives npos, the largest value of its type,
  // so the two comparisons below fail if game 4 or game 2 is absent.
  ASSERT_NE(five, std::string::npos);
  EXPECT_LT(two, four);
  EXPECT_LT(four, five);
  // The time-outs column counts games, not turns: a timed out three times in one game and shows 1.
  // The number of turns, 3, appears in that game's own row.
  const struct {
    const char* bot;
    const char* cells;
  } cases[] = {
      {"a",
       "<td class=\"games\">3</td><td class=\"wins\">2</td><td class=\"crashes\">0</td><td "
       "class=\"timeouts\">1</td><td class=\"dropped\">1</td>"},
      {"b",
       "<td class=\"games\">3</td><td class=\"wins\">1</td><td class=\"crashes\">1</td><td "
       "class=\"timeouts\">0</td><td class=\"dropped\">0</td>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bot);
    EXPECT_NE(cut(html, std::string("<tr class=\"bot\" data-bot=\"") + c.bot + "\"", "</tr>")
                  .find(c.cells),
              std::string::npos);
  }
  EXPECT_NE(cut(html, "data-game=\"5\"", "</tr>").find("b: crashed (disconnected; exit 1)"),
            std::string::npos);
  EXPECT_NE(cut(html, "data-game=\"2\"", "</tr>")
                .find("a: 3 time-outs, dropped (timed out 3 turns in a row; exit 0)"),
            std::string::npos);
}

TEST(HtmlReportTest, ALeagueWithoutGamesStillGivesAWholePage) {
  const std::string html = page({}, {}, leagueOf({"a", "b"}));
  EXPECT_NE(html.find("<span id=\"rated\">0</span>"), std::string::npos);
  // The bots come from the league and not from the games, so each still has its mark in the
  // interval chart. The history has no points, and so no line is drawn.
  EXPECT_EQ(occurrences(html, "<g class=\"interval\""), 2u);
  EXPECT_EQ(occurrences(html, "<polyline"), 0u);
  EXPECT_EQ(occurrences(html, "<tr class=\"game\""), 0u);
  EXPECT_NE(html.find("</html>"), std::string::npos);
}

TEST(HtmlReportTest, RatingHistoryIsBoundedAndEndsWithTheWholeFit) {
  // The step is the number of games divided by `max_points`, rounded up. For 101 games and 50
  // points it is 3, which gives 33 points from 3 to 99 and one more at 101, so 34. Rounded down it
  // would be 2, and the 50 points up to 100 with the last at 101 would exceed the limit.
  const struct {
    std::size_t games;
    int max_points;
    std::size_t points;
    int first;  // games in the first point
  } cases[] = {
      {0, 50, 0, 0},      {1, 50, 1, 1},    {10, 50, 10, 1},
      {100, 50, 50, 2},   {101, 50, 34, 3},  // steps of 3, the last point after 101
      {1000, 50, 50, 20}, {7, 1, 1, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.games);
    std::vector<GameResult> results;
    for (std::size_t g = 0; g < c.games; ++g) {
      // Bot 0 wins two games of three against bot 1; bot 2 loses to both.
      results.push_back({g % 3 == 2 ? std::vector<int>{1, 0, 2} : std::vector<int>{0, 1, 2}});
    }
    const std::vector<RatingPoint> history = ratingHistory(3, results, c.max_points);
    ASSERT_EQ(history.size(), c.points);
    // An empty history is right for no games, but calling `front` or `back` on it would be
    // undefined.
    if (history.empty()) continue;
    EXPECT_EQ(history.front().games, c.first);
    EXPECT_EQ(history.back().games, static_cast<int>(c.games));
    for (std::size_t p = 1; p < history.size(); ++p) {
      EXPECT_GT(history[p].games, history[p - 1].games);
    }
    // The numbers are compared exactly, without a tolerance. This holds as long as each point
    // equals a fit made afresh from its own games; a fit that started from the previous point's
    // ratings could differ in the last digits.
    EXPECT_EQ(history.back().elo, fitElo(3, results));
    const std::vector<GameResult> first(results.begin(), results.begin() + c.first);
    EXPECT_EQ(history.front().elo, fitElo(3, first));
  }
}

TEST(HtmlReportTest, TheRepliesTableGivesEachBotsReplyTimes) {
  std::vector<GameRecord> games;
  for (int i = 0; i < 10; ++i) {
    GameRecord record;
    record.index = i;
    // Here the two reply times are given at the end: 1.5 in each game and a slowest reply that
    // grows from 10 to 100. b leaves both out, so they are zero and b gets no row in the table.
    record.players = {{"a", 1, 0, 0, "game over", "exit 0", 1.5, 10.0 * (i + 1)},
                      {"b", 2, 0, 0, "game over", "exit 0"}};
    games.push_back(record);
  }
  // Has no seed, clock or ticks, so the page must also be written for a league that lacks those
  // keys.
  const nlohmann::json league = {{"bots", {{{"name", "a"}}, {{"name", "b"}}}}};
  const std::string text = page(games, {}, league);
  const std::string table = cut(text, "<table id=\"replies\">", "</table>");
  ASSERT_FALSE(table.empty()) << text;
  EXPECT_EQ(occurrences(table, "<tr class=\"bot\""), 1u) << table;  // b measured none
  EXPECT_NE(table.find("data-bot=\"a\""), std::string::npos) << table;
  EXPECT_NE(table.find("<td class=\"median\">1.5</td><td class=\"slow\">100.0</td>"
                       "<td class=\"slowest\">100.0</td>"),
            std::string::npos)
      << table;
  games.resize(1);
  // The 1.5 beside it is left in place, so a slowest reply of zero is enough by itself to mean
  // that nothing was measured.
  games[0].players[0].reply_max_ms = 0;
  EXPECT_NE(page(games, {}, league).find("No game measured its replies."), std::string::npos);
}

// Each game's row lists the bots that lost or crashed in it, by their index,
// and the page's rules hide the other rows while a bot's button is chosen.
TEST(HtmlReportTest, TheGamesCanBeNarrowedToThoseABotLostOrCrashedIn) {
  GameRecord crashed = game(2, {{"a", 1}, {"c", 2}});
  crashed.players[0].left = "disconnected";  // a won and crashed: it counts
  const std::vector<GameRecord> games = {game(0, {{"a", 1}, {"b", 2}}),
                                         game(1, {{"b", 1}, {"c", 2}}), crashed};
  const std::string html = page(games, {}, leagueOf({"a", "b", "c"}));
  // `data-lost` holds bot indexes separated by spaces, in rising order. Game 2 gives "0 2": index
  // 0 for a, who won but crashed, and 2 for c, who lost.
  const struct {
    int game;
    const char* lost;
  } rows[] = {{0, "1"}, {1, "2"}, {2, "0 2"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.game);
    EXPECT_NE(html.find("<tr class=\"game\" data-game=\"" + std::to_string(row.game) +
                        "\" data-lost=\"" + row.lost + "\">"),
              std::string::npos);
  }
  for (int bot = 0; bot < 3; ++bot) {
    const std::string id = "show-lost-" + std::to_string(bot);
    EXPECT_EQ(occurrences(html, "<input type=\"radio\" name=\"show\" id=\"" + id + "\""), 1u);
    // The selector `~=` matches a whole word of the list, so bot 1 is not found in a row marked
    // "11". The `~` before `#games` reaches only later siblings, so the buttons must come before
    // the table under the same parent.
    EXPECT_EQ(occurrences(html, "#" + id + ":checked~#games tr.game:not([data-lost~=\"" +
                                    std::to_string(bot) + "\"]){display:none}"),
              1u);
  }
  EXPECT_NE(html.find("id=\"show-all\" checked"), std::string::npos);
  // The buttons and the table are siblings, or the rules match nothing.
  const std::string view = cut(html, "<div id=\"games-view\">", "</div>");
  // The view is cut at the first closing div, so the table has to come before it. A paragraph
  // around the buttons would make them its children, and then they would no longer be siblings of
  // the table.
  EXPECT_NE(view.find("<table id=\"games\">"), std::string::npos);
  EXPECT_EQ(view.find("<p"), std::string::npos);
}

// An A/B test's page shows its decision, its bounds and its LLR pair after
// pair, as the pairs were counted: in the order the games were kept.
TEST(HtmlReportTest, AnABTestShowsItsDecisionBoundsAndPath) {
  nlohmann::json league = leagueOf({"a", "b"});
  // The bounds follow from the two error rates: the upper is ln((1 - 0.05) / 0.05) = ln 19 = 2.944
  // and the lower is ln(0.05 / 0.95) = -2.944. They do not depend on the two Elo values.
  league["sprt"] = {{"elo0", 0}, {"elo1", 50}, {"alpha", 0.05}, {"beta", 0.05}};
  const struct {
    const char* name;
    const char* b_scores;  // b's game by game: W or L, in the order kept
    const char* decision;
    std::size_t pairs;
  } cases[] = {
      {"split pairs", "WLLWWL", "none", 3},
      // 20 pairs of two losses cross the lower bound, and what ended after
      // is not counted.
      {"b loses every game", "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL", "H0", 20},
      {"no pair whole", "W", "none", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<GameRecord> games;
    // Runs to the string's terminating zero. Two games make a pair, so six letters give 3 pairs,
    // 20 pairs take 40 games, and a single letter gives none.
    for (int index = 0; c.b_scores[index] != 0; ++index) {
      const bool b_wins = c.b_scores[index] == 'W';
      games.push_back(game(index, {{"a", b_wins ? 2 : 1}, {"b", b_wins ? 1 : 2}}));
    }
    const std::string html = page(games, {}, league);
    const std::string sprt = cut(html, "<p id=\"sprt\"", "</p>");
    ASSERT_FALSE(sprt.empty());
    EXPECT_NE(sprt.find(std::string("data-decision=\"") + c.decision + "\" data-pairs=\"" +
                        std::to_string(c.pairs) + "\""),
              std::string::npos)
        << sprt;
    EXPECT_NE(sprt.find("data-lower=\"-2.944\" data-upper=\"2.944\""), std::string::npos) << sprt;
    // With no whole pair there is no path to draw, so the line must be missing and the chart's
    // other marks are not looked at.
    if (c.pairs == 0) {
      EXPECT_EQ(html.find("<polyline class=\"llr\""), std::string::npos);
      continue;
    }
    EXPECT_NE(html.find("<polyline class=\"llr\" data-points=\"" + std::to_string(c.pairs) + "\""),
              std::string::npos);
    EXPECT_EQ(occurrences(html, "<line class=\"bound\""), 2u);
  }
  const std::string decided = page({game(0, {{"a", 1}, {"b", 2}})}, {}, league);
  EXPECT_NE(decided.find("<b>No decision yet</b>, after 0 pairs"), std::string::npos);
  // A league that is no A/B test has no such part.
  EXPECT_EQ(page({}, {}, leagueOf({"a", "b"})).find("id=\"sprt\""), std::string::npos);
}

// An axis of whole games or pairs is labelled with whole numbers where they
// are: steps of 2.5 put "8" at 7.5.
TEST(HtmlReportTest, AnAxisOfWholePairsIsLabelledWhereTheyAre) {
  nlohmann::json league = leagueOf({"a", "b"});
  league["sprt"] = {{"elo0", 0}, {"elo1", 10}, {"alpha", 0.05}, {"beta", 0.05}};
  std::vector<GameRecord> games;
  for (int index = 0; index < 28; ++index) {
    // The winner alternates, so each pair is split and the test stays undecided. All 14 pairs are
    // then counted, and the axis ends at 14.
    games.push_back(game(index, {{"a", 1 + index % 2}, {"b", 2 - index % 2}}));
  }
  const std::string html = page(games, {}, league);
  const std::string chart = cut(html, "<svg id=\"llr\"", "</svg>");
  // The conversion from x to pairs below assumes an axis of exactly 14, so the test stops here if
  // the path has another length.
  ASSERT_NE(chart.find("data-points=\"14\""), std::string::npos);
  // Along x from 56 to 740 for 0 to 14 pairs; the labels under it.
  int labels = 0;
  for (std::size_t at = chart.find("text-anchor=\"middle\">"); at != std::string::npos;
       at = chart.find("text-anchor=\"middle\">", at + 1)) {
    // Searches backwards from the anchor to the x of the same label and skips the four characters
    // of ` x="`. `stod` then reads up to the closing quote.
    const std::size_t x_at = chart.rfind(" x=\"", at) + 4;
    const double x = std::stod(chart.substr(x_at));
    const std::string label = chart.substr(at + 21, chart.find('<', at) - at - 21);
    // The axis title has the same anchor but is no number, and `stod` would throw on it.
    if (label == "pairs") continue;
    SCOPED_TRACE(label);
    ++labels;
    // Turns the position back into pairs: the label "5" belongs at x = 56 + 684 * 5 / 14, about
    // 300.29. The tolerance of 0.01 pairs is about half a unit of x, while an "8" placed at 7.5
    // would be off by 0.5 pairs.
    EXPECT_NEAR((x - 56) / (740 - 56) * 14, std::stod(label), 0.01);
  }
  // Without a least number of labels, a chart that had none would pass, since the loop would have
  // nothing to compare.
  EXPECT_GE(labels, 3);
}

}  // namespace
}  // namespace league
