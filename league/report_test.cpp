#include "league/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace league {
namespace {

const nlohmann::json kLeague = {
    {"bots", {{{"name", "kelvanor"}}, {{"name", "idle"}}, {{"name", "greedy"}}}}};

// Game `index`: the pairs in turn, each won by either bot in a pattern that
// leaves none unbeaten, so that the bootstrap's intervals depend on which
// games it draws.
GameRecord game(int index) {
  const char* names[] = {"kelvanor", "idle", "greedy"};
  const char* first = names[index % 3];
  const char* second = names[(index + 1) % 3];
  const bool first_wins = (index * 7) % 5 < 3;
  GameRecord record;
  record.index = index;
  record.seed = 100 + index;
  record.ticks = 40;
  record.end = "tick limit";
  record.players = {{first, first_wins ? 1 : 2, 100, 0, "game over", "exit 0"},
                    {second, first_wins ? 2 : 1, 50, 0, "game over", "exit 0"}};
  return record;
}

TEST(ReportTest, TheSameGamesInAnyOrderGiveTheSameReport) {
  std::vector<GameRecord> games;
  for (int i = 0; i < 24; ++i) games.push_back(game(i));
  const std::string expected = reportText(games, kLeague);
  ASSERT_NE(expected.find("24 games rated"), std::string::npos) << expected;

  std::vector<GameRecord> reversed(games.rbegin(), games.rend());
  // Shard after shard, as league report reads three shards' directories.
  std::vector<GameRecord> by_shard;
  for (int shard = 0; shard < 3; ++shard) {
    for (const GameRecord& record : games) {
      if (record.index % 3 == shard) by_shard.push_back(record);
    }
  }
  std::vector<GameRecord> rotated = games;
  std::rotate(rotated.begin(), rotated.begin() + 7, rotated.end());
  const std::vector<GameRecord>* orders[] = {&reversed, &by_shard, &rotated};
  for (const std::vector<GameRecord>* order : orders) {
    EXPECT_EQ(reportText(*order, kLeague), expected);
  }
}

// A bot that a limit of the arena stopped is counted apart from one that
// crashed, in the counts and in the text table's column; a signal of its
// own is a crash.
TEST(ReportTest, ABotStoppedByALimitIsCountedApartFromCrashes) {
  const struct {
    const char* left;
    const char* stopped;
    int crashes;
    int limits;
  } cases[] = {
      {"disconnected", "memory limit (1 GiB)", 0, 1},
      {"disconnected", "process limit (64)", 0, 1},
      {"disconnected", "output limit", 0, 1},
      {"disconnected", "killed by signal 11", 1, 0},
      {"disconnected", "", 1, 0},
      {"game over", "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " / " + c.stopped);
    std::vector<GameRecord> games = {game(0)};
    PlayerOutcome& loser = games[0].players[1];
    loser.left = c.left;
    loser.stopped = c.stopped;
    const BotCounts counts = countOutcomes(games)[loser.bot];
    EXPECT_EQ(counts.crashes, c.crashes);
    EXPECT_EQ(counts.limits, c.limits);
    EXPECT_EQ(loser.stoppedByLimit(), c.limits == 1);
    // The row of the bot ends with its limits' count.
    const std::string text = reportText(games, kLeague);
    ASSERT_NE(text.find("dropped  limits\n"), std::string::npos) << text;
    const std::size_t row = text.find(" " + loser.bot + " ");
    ASSERT_NE(row, std::string::npos) << text;
    const std::string line = text.substr(row, text.find('\n', row) - row);
    EXPECT_EQ(line.substr(line.size() - 2), " " + std::to_string(c.limits)) << line;
  }
}

// A league.json from elsewhere names its bots as it likes: on the terminal
// an escape sequence in a name would clear the screen or set the title.
TEST(ReportTest, ControlCharactersOfANameAreWrittenOut) {
  const nlohmann::json league = {{"bots",
                                  {{{"name", "kelvanor"}},
                                   {{"name", "idle\x1b]0;owned\x07"}},
                                   {{"name", "greedy\x1b[2J\r"}}}}};
  std::vector<GameRecord> games;
  for (int i = 0; i < 6; ++i) {
    GameRecord record = game(i);
    for (PlayerOutcome& player : record.players) {
      if (player.bot == "idle") player.bot = "idle\x1b]0;owned\x07";
      if (player.bot == "greedy") player.bot = "greedy\x1b[2J\r";
    }
    games.push_back(record);
  }
  const std::string text = reportText(games, league);
  ASSERT_NE(text.find("6 games rated"), std::string::npos) << text;
  for (const char control : {'\x1b', '\x07', '\r'}) {
    SCOPED_TRACE(static_cast<int>(control));
    EXPECT_EQ(text.find(control), std::string::npos) << text;
  }
  EXPECT_NE(text.find("idle\\x1b]0;owned\\x07"), std::string::npos) << text;
  EXPECT_NE(text.find("greedy\\x1b[2J\\x0d"), std::string::npos) << text;
}

// kelvanor's slowest replies grow game after game, from 1 to 100 ms;
// greedy's were measured in every other game, idle's in none.
std::vector<GameRecord> timedGames() {
  std::vector<GameRecord> games;
  for (int i = 0; i < 100; ++i) {
    GameRecord record = game(0);
    record.index = i;
    record.players = {{"kelvanor", 1, 0, 0, "game over", "exit 0", 2, i + 1.0},
                      {i % 2 == 0 ? "greedy" : "idle", 2, 0, 0, "game over", "exit 0",
                       i % 2 == 0 ? 1.5 : 0, i % 2 == 0 ? 5.0 : 0}};
    games.push_back(record);
  }
  return games;
}

// The words of the line of `text` that begins with `start`.
std::vector<std::string> wordsOfLine(const std::string& text, const std::string& start) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(start, 0) != 0) continue;
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
  }
  return {};
}

TEST(ReportTest, RepliesOfEachBotShowTheirMedianTailAndSlowest) {
  const std::map<std::string, BotReplies> replies = replyTimes(timedGames());
  ASSERT_EQ(replies.size(), 2u);  // idle has none
  EXPECT_EQ(replies.at("kelvanor").games, 100);
  EXPECT_EQ(replies.at("kelvanor").median_ms, 2);
  EXPECT_EQ(replies.at("kelvanor").slow_ms, 99);  // 99 of the 100 are at or under it
  EXPECT_EQ(replies.at("kelvanor").slowest_ms, 100);
  EXPECT_EQ(replies.at("greedy").games, 50);

  const std::string report = reportText(timedGames(), kLeague);
  const std::size_t at = report.find("reply times in ms (a lockstep turn times out at 1000):\n");
  ASSERT_NE(at, std::string::npos) << report;
  const std::string text = report.substr(at);  // the table, last
  EXPECT_EQ(wordsOfLine(text, "kelvanor       "),
            (std::vector<std::string>{"kelvanor", "100", "2.0", "99.0", "100.0"}))
      << text;
  EXPECT_EQ(wordsOfLine(text, "greedy         "),
            (std::vector<std::string>{"greedy", "50", "1.5", "5.0", "5.0"}))
      << text;
  EXPECT_TRUE(wordsOfLine(text, "idle           ").empty()) << text;
  // Games without reply times, as an older league kept them, show no table.
  EXPECT_EQ(reportText({game(0), game(1)}, kLeague).find("reply times"), std::string::npos);
}

// A bot loses a game by placing below first, and any game it crashed in,
// was dropped from or was stopped in by a limit counts with them.
TEST(ReportTest, TheGamesABotLostOrCrashedInAreTheOnesListed) {
  const struct {
    const char* name;
    int rank;
    const char* left;
    const char* stopped;
    bool lost;
  } cases[] = {
      {"won", 1, "game over", "", false},
      {"second", 2, "game over", "", true},
      {"first, then crashed", 1, "disconnected", "", true},
      {"first, then dropped", 1, "timed out 5 times", "", true},
      {"first, stopped by a limit", 1, "disconnected", "memory limit (1 GiB)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameRecord record = game(0);  // kelvanor against idle
    record.players[1].rank = c.rank;
    record.players[0].rank = c.rank == 1 ? 2 : 1;
    record.players[1].left = c.left;
    record.players[1].stopped = c.stopped;
    EXPECT_EQ(lostBy(record, "idle"), c.lost);
    EXPECT_FALSE(lostBy(record, "greedy"));  // did not play it
  }
  std::vector<GameRecord> games;
  for (int i = 5; i >= 0; --i) games.push_back(game(i));  // as they ended, last first
  games[0].players[0].left = "disconnected";                // greedy, in game 5
  games[0].players[0].process = "exit 1";
  std::vector<std::string> pages(games.size());
  pages[0] = "l/games/game-5/seed-105/replay-105.html";
  EXPECT_EQ(lostGamesText(games, pages, "greedy"),
            "greedy lost or crashed in 3 of the 4 games it played\n"
            "game 1 (seed 101): idle 1, greedy 2\n"
            "game 2 (seed 102): greedy 2, kelvanor 1\n"
            "game 5 (seed 105): greedy 1, kelvanor 2; crashed (disconnected; exit 1); replay "
            "l/games/game-5/seed-105/replay-105.html\n");
  EXPECT_EQ(lostGamesText(games, {}, "nobody"),
            "nobody lost or crashed in 0 of the 0 games it played\n");
}

}  // namespace
}  // namespace league
