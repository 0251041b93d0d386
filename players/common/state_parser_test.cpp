/*
 * Checks the path from received bytes to a finished reply, first with LineSplitter alone and then
 * with TurnReader fed through feedTurn. The table tests build new objects for each case, so no
 * case depends on the one before. Two later tests instead keep one splitter and reader across
 * several replies, to check what is carried over and what is reset. remainingLines drains a
 * splitter, which shows that feedTurn takes no line beyond the reply it returns.
 */
#include "players/common/state_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvanor {
namespace players {
namespace {

// What is left in a splitter, line by line.
std::vector<std::string> remainingLines(LineSplitter& splitter) {
  // Reading consumes: a second call gives only lines completed since, and a part line stays in the
  // splitter.
  std::vector<std::string> lines;
  std::string line;
  while (splitter.nextLine(&line)) lines.push_back(line);
  return lines;
}

TEST(LineSplitterTest, SplitsAtLineFeeds) {
  struct Case {
    std::vector<std::string> chunks;  // appended one after another
    std::vector<std::string> lines;
  };
  // The fourth case cuts a word and then the CR from its LF; the fifth expects two empty lines, so
  // blank lines are handed out, not skipped.
  const Case cases[] = {
      {{"OK\n"}, {"OK"}},
      {{"YOU 1\r\n"}, {"YOU 1"}},
      {{"WELCOME idle\nSTART\n"}, {"WELCOME idle", "START"}},
      {{"BEGIN_ST", "ATE 4\r", "\nYOU 0\r\n"}, {"BEGIN_STATE 4", "YOU 0"}},
      {{"\n\r\n"}, {"", ""}},
      {{"a\r\r\n"}, {"a\r"}},  // one carriage return belongs to the end
      {{"a\rb\n"}, {"a\rb"}},  // not followed by the line feed: kept
      {{"no end yet"}, {}},    // a line is handed out only once it is whole
      {{"one\ntwo"}, {"one"}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& chunk : c.chunks) trace += "[" + chunk + "]";
    SCOPED_TRACE(trace);
    LineSplitter splitter;
    // The chunks all go in before the first read, so this covers joining only; the next test reads
    // between appends.
    for (const std::string& chunk : c.chunks) splitter.append(chunk);
    EXPECT_EQ(remainingLines(splitter), c.lines);
    EXPECT_FALSE(splitter.overflowed());
  }
}

TEST(LineSplitterTest, KeepsAPartLineForTheNextChunk) {
  LineSplitter splitter;
  splitter.append("OK\nREFU");
  EXPECT_EQ(remainingLines(splitter), std::vector<std::string>{"OK"});
  // The first read has already handed out "OK", so this append drops those bytes and must keep
  // "REFU" to complete the word.
  splitter.append("SED not enough vapour\n");
  EXPECT_EQ(remainingLines(splitter), std::vector<std::string>{"REFUSED not enough vapour"});
}

TEST(LineSplitterTest, AnOverlongLineStopsTheStream) {
  struct Case {
    std::string text;
    bool overflow;
  };
  // kLineLimit counts the text alone: 1024 characters pass with LF or CR LF, and 1025 with a line
  // feed do not.
  const Case cases[] = {
      {std::string(kLineLimit, 'x') + "\r\n", false},
      {std::string(kLineLimit, 'x') + "\n", false},
      {std::string(kLineLimit + 1, 'x') + "\n", true},
      {std::string(kLineLimit + 2, 'x'), true},  // no line feed yet, already too long
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    LineSplitter splitter;
    // The added "OK" shows whether reading goes on: two lines come out when the long one fits, and
    // none at all after an overflow, which also blocks later whole lines.
    splitter.append(c.text + "OK\n");
    std::vector<std::string> lines = remainingLines(splitter);
    EXPECT_EQ(splitter.overflowed(), c.overflow);
    if (c.overflow) {
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_EQ(lines.size(), 2u);
    }
  }
}

// The server's state lines end with CR LF; lines other than the state's with
// a line feed alone.
const char kNormalState[] =
    "BEGIN_STATE 12\r\n"
    "YOU 1\r\n"
    "RAINCLOUD 10.50 20.25 -1.00 2.00 30.00\r\n"
    "THUNDERSTORM 400.00 300.00 0.00 0.00 200.00\r\n"
    "THUNDERSTORM 5 6 7 8 9\r\n"
    "END_STATE\r\n";

TEST(TurnReaderTest, ReadsEachKindOfReply) {
  struct Case {
    std::string text;
    TurnReply reply;
    std::int64_t tick;
    std::int32_t own;
    std::vector<CloudState> clouds;
    // Compared only for STATE: an unfinished state may name an own cloud whose line has not come,
    // as "YOU 0" with no clouds does in the last case.
    bool has_own;
    GameOver over;
    std::vector<std::string> unread;  // the lines left for the next read
  };
  const std::vector<CloudState> three = {
      {CloudKind::RAINCLOUD, 10.5, 20.25, -1, 2, 30},
      {CloudKind::THUNDERSTORM, 400, 300, 0, 0, 200},
      {CloudKind::THUNDERSTORM, 5, 6, 7, 8, 9},
  };
  const std::vector<CloudState> one = {{CloudKind::RAINCLOUD, 1, 2, 3, 4, 5}};
  // GAME_OVER cases compare only `reply`, `over` and `unread`; their tick, own and clouds are
  // fillers.
  const Case cases[] = {
      {kNormalState, TurnReply::STATE, 12, 1, three, true, {}, {}},
      // The same with line feeds alone.
      {"BEGIN_STATE 12\nYOU 1\nRAINCLOUD 10.50 20.25 -1.00 2.00 30.00\n"
       "THUNDERSTORM 400.00 300.00 0.00 0.00 200.00\nTHUNDERSTORM 5 6 7 8 9\nEND_STATE\n",
       TurnReply::STATE,
       12,
       1,
       three,
       true,
       {},
       {}},
      // The reply to a WIND that follows stays unread.
      {std::string(kNormalState) + "OK\n", TurnReply::STATE, 12, 1, three, true, {}, {"OK"}},
      {"BEGIN_STATE 0\r\nYOU -1\r\nRAINCLOUD 1 2 3 4 5\r\nEND_STATE\r\n",
       TurnReply::STATE,
       0,
       kNoOwnCloud,
       one,
       false,
       {},
       {}},
      {"BEGIN_STATE 7\r\nYOU -1\r\nEND_STATE\r\n",
       TurnReply::STATE,
       7,
       kNoOwnCloud,
       {},
       false,
       {},
       {}},
      {"BEGIN_STATE  3 \r\nYOU 0\r\nRAINCLOUD  1 2  3 4 5\r\nEND_STATE\r\n",
       TurnReply::STATE,
       3,
       0,
       one,
       true,
       {},
       {}},  // runs of spaces separate words too
      {"GAME_OVER rank 2 of 3\n", TurnReply::GAME_OVER, 0, kNoOwnCloud, {}, false, {2, 3}, {}},
      {"GAME_OVER rank 1 of 1\r\n", TurnReply::GAME_OVER, 0, kNoOwnCloud, {}, false, {1, 1}, {}},
      // Cut before the end: the lines read so far are kept.
      {"BEGIN_STATE 9\r\nYOU 0\r\nRAINCLOUD 1 2 3 4 5\r\n",
       TurnReply::INCOMPLETE,
       9,
       0,
       one,
       true,
       {},
       {}},
      {"BEGIN_STATE 9\r\nYOU 0\r\nEND_STA", TurnReply::INCOMPLETE, 9, 0, {}, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LineSplitter splitter;
    splitter.append(c.text);
    TurnReader reader;
    // Fatal, because the fields compared below depend on which kind of reply came.
    ASSERT_EQ(feedTurn(splitter, reader), c.reply);
    if (c.reply == TurnReply::GAME_OVER) {
      EXPECT_EQ(reader.gameOver().rank, c.over.rank);
      EXPECT_EQ(reader.gameOver().players, c.over.players);
    } else {
      const GameState& state = reader.state();
      EXPECT_EQ(state.tick, c.tick);
      EXPECT_EQ(state.own, c.own);
      // The sizes must agree before the loop indexes both vectors.
      ASSERT_EQ(state.clouds.size(), c.clouds.size());
      for (std::size_t i = 0; i < c.clouds.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(state.clouds[i].kind, c.clouds[i].kind);
        EXPECT_DOUBLE_EQ(state.clouds[i].x, c.clouds[i].x);
        EXPECT_DOUBLE_EQ(state.clouds[i].y, c.clouds[i].y);
        EXPECT_DOUBLE_EQ(state.clouds[i].vx, c.clouds[i].vx);
        EXPECT_DOUBLE_EQ(state.clouds[i].vy, c.clouds[i].vy);
        EXPECT_DOUBLE_EQ(state.clouds[i].vapour, c.clouds[i].vapour);
      }
      if (c.reply == TurnReply::STATE) {
        EXPECT_EQ(state.ownCloud() != nullptr, c.has_own);
        if (c.has_own) {
          // Compares addresses, so ownCloud() must point into the state's own vector, not at a
          // copy.
          EXPECT_EQ(state.ownCloud(), &state.clouds[static_cast<std::size_t>(c.own)]);
        }
      }
    }
    // For the cut "END_STA" this is empty too, since nextLine hands out no part line.
    EXPECT_EQ(remainingLines(splitter), c.unread);
  }
}

TEST(TurnReaderTest, RejectsWhatIsNotAState) {
  // Each text must end at its first bad line, whichever stage that falls in. Twenty nines exceed
  // any 64-bit integer; "nan" and "0x10" fail on a letter, while "1e999" has only allowed
  // characters but overflows to infinity. With "YOU 1" and one cloud the lines are all well
  // formed, and the mismatch shows only at END_STATE, since index 1 needs two clouds.
  const std::string rejected[] = {
      "OK\n",  // a WIND reply where a state belongs
      "\r\n",
      "BEGIN_STATE\r\n",
      "BEGIN_STATE x\r\n",
      "BEGIN_STATE 1 2\r\n",
      "BEGIN_STATE 99999999999999999999\r\n",
      "BEGIN_STATE 1\r\nRAINCLOUD 1 2 3 4 5\r\n",  // no YOU line
      "BEGIN_STATE 1\r\nYOU\r\n",
      "BEGIN_STATE 1\r\nYOU -2\r\n",
      "BEGIN_STATE 1\r\nYOU 1.5\r\n",
      "BEGIN_STATE 1\r\nYOU 1\r\nRAINCLOUD 1 2 3 4 5\r\nEND_STATE\r\n",  // YOU past the clouds
      "BEGIN_STATE 1\r\nYOU 0\r\nHAILSTORM 1 2 3 4 5\r\n",
      "BEGIN_STATE 1\r\nYOU 0\r\nRAINCLOUD 1 2 3 4\r\n",
      "BEGIN_STATE 1\r\nYOU 0\r\nRAINCLOUD 1 2 3 4 5 6\r\n",
      "BEGIN_STATE 1\r\nYOU 0\r\nRAINCLOUD 1 2 x 4 5\r\n",
      "BEGIN_STATE 1\r\nYOU 0\r\nRAINCLOUD 1 2 3 4 -5\r\n",
      "BEGIN_STATE 1\r\nYOU 0\r\nRAINCLOUD 1 2 3 4 nan\r\n",
      "BEGIN_STATE 1\r\nYOU 0\r\nRAINCLOUD 1 2 3 4 1e999\r\n",
      "BEGIN_STATE 1\r\nYOU 0\r\nRAINCLOUD 0x10 2 3 4 5\r\n",
      "BEGIN_STATE 1\r\nYOU 0\r\nRAINCLOUD 1 2 3 4 5\r\nBEGIN_STATE 2\r\n",
      "GAME_OVER\n",
      "GAME_OVER rank 1 of\n",
      "GAME_OVER rank one of 2\n",
      "GAME_OVER place 1 of 2\n",
  };
  for (const std::string& text : rejected) {
    SCOPED_TRACE(text);
    LineSplitter splitter;
    splitter.append(text);
    TurnReader reader;
    EXPECT_EQ(feedTurn(splitter, reader), TurnReply::MALFORMED);
  }
}

TEST(TurnReaderTest, ReadsOneReplyAfterAnother) {
  LineSplitter splitter;
  // All three replies are in the buffer at once, so each feedTurn call must stop at the end of its
  // own.
  splitter.append(
      "BEGIN_STATE 1\r\nYOU 0\r\nRAINCLOUD 1 2 3 4 5\r\nRAINCLOUD 1 2 3 4 6\r\n"
      "END_STATE\r\n"
      "BEGIN_STATE 2\r\nYOU -1\r\nRAINCLOUD 1 2 3 4 7\r\nEND_STATE\r\n"
      "GAME_OVER rank 3 of 4\n");
  TurnReader reader;
  ASSERT_EQ(feedTurn(splitter, reader), TurnReply::STATE);
  EXPECT_EQ(reader.state().clouds.size(), 2u);
  ASSERT_EQ(feedTurn(splitter, reader), TurnReply::STATE);
  EXPECT_EQ(reader.state().tick, 2);
  ASSERT_EQ(reader.state().clouds.size(), 1u);  // nothing left of the state before
  EXPECT_DOUBLE_EQ(reader.state().clouds[0].vapour, 7);
  ASSERT_EQ(feedTurn(splitter, reader), TurnReply::GAME_OVER);
  EXPECT_EQ(reader.gameOver().rank, 3);
  EXPECT_EQ(reader.gameOver().players, 4);
}

TEST(TurnReaderTest, StartsAfreshAfterAMalformedLine) {
  LineSplitter splitter;
  // The first state never reaches END_STATE: its cloud line has two words instead of six. Without
  // the return to BEGIN, the next "BEGIN_STATE 2" would be taken for a bad cloud line.
  splitter.append(
      "BEGIN_STATE 1\r\nYOU 0\r\nRAINCLOUD bad\r\n"
      "BEGIN_STATE 2\r\nYOU -1\r\nEND_STATE\r\n");
  TurnReader reader;
  EXPECT_EQ(feedTurn(splitter, reader), TurnReply::MALFORMED);
  ASSERT_EQ(feedTurn(splitter, reader), TurnReply::STATE);
  EXPECT_EQ(reader.state().tick, 2);
  EXPECT_TRUE(reader.state().clouds.empty());
}

}  // namespace
}  // namespace players
}  // namespace kelvanor
