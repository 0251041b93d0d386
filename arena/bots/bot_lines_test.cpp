/*
 * Feeds BotLines chunks of output at given ticks and compares the lines kept, the bytes cut by
 * tick and what the hook was told. The main table covers splitting, both bounds, mending and the
 * end of the output. Separate tests check how lines are grouped into hook calls and how mendUtf8()
 * treats malformed sequences. Expected byte totals are worked out from the expected lines, at one
 * extra byte for each line end.
 */
#include "arena/bots/bot_lines.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace arena {

// For the checks, in the namespace where lookup finds them.
bool operator==(const PrintedLine& a, const PrintedLine& b) { return a.tick == b.tick && a.text == b.text; }
// Lets a failed comparison print the tick and text of a line.
std::ostream& operator<<(std::ostream& out, const PrintedLine& line) {
  return out << "{" << line.tick << ", \"" << line.text << "\"}";
}

namespace {

// Output as it arrives: a chunk of bytes at a tick.
struct Chunk {
  int tick;
  std::string bytes;
};

TEST(BotLinesTest, SplitsAndBoundsTheOutputOfAGame) {
  struct Case {
    const char* name;
    std::size_t tick_bytes;
    std::uint64_t game_bytes;
    std::vector<Chunk> chunks;
    int end_tick;  // finish() at it
    std::vector<PrintedLine> lines;
    // Bytes count at the tick where their line ended, not where they arrived. In the case that
    // arrives in pieces, 200 bytes come at tick 1 but all 191 cut bytes belong to tick 2: 190 that
    // never fitted and one that gave way to the line end.
    std::map<int, std::uint64_t> cut;
  };
  const std::string x100(100, 'x');
  // In the case with 8 bytes a tick and four lines, "aaa" and "bbb" cost 4 each and fill the tick,
  // so the other two count as 8 cut. Where "aaaaa" costs 6, the 2 bytes left hold "b" and its line
  // end, and 4 are cut. In the last case 3 bytes of text would fit, but the third starts a
  // two-byte character, so only "ab" stays.
  const Case cases[] = {
      {"lines at their ticks",
       64,
       1024,
       {{0, "hello\n"}, {3, "a\nb\n"}},
       5,
       {{0, "hello"}, {3, "a"}, {3, "b"}},
       {}},
      {"a line's tick is the tick of its line end",
       64,
       1024,
       {{1, "sta"}, {2, "rt"}, {4, "ed\n"}},
       5,
       {{4, "started"}},
       {}},
      {"CR LF line ends and empty lines",
       64,
       1024,
       {{2, "one\r\n\r\n\ntwo\r\n"}},
       3,
       {{2, "one"}, {2, ""}, {2, ""}, {2, "two"}},
       {}},
      {"a long line keeps the bytes of a tick",
       10,
       1024,
       {{1, x100 + "\n"}},
       2,
       {{1, std::string(9, 'x')}},
       {{1, 91}}},
      {"a long line that arrives in pieces",
       10,
       1024,
       {{1, x100}, {1, x100}, {2, "\n"}},
       2,
       {{2, std::string(9, 'x')}},
       {{2, 191}}},
      {"many lines in a tick: the first that fit",
       8,
       1024,
       {{1, "aaa\nbbb\nccc\nddd\n"}, {2, "eee\n"}},
       3,
       {{1, "aaa"}, {1, "bbb"}, {2, "eee"}},
       {{1, 8}}},
      {"a line cut to the rest of a tick",
       8,
       1024,
       {{1, "aaaaa\nbbbbb\n"}},
       1,
       {{1, "aaaaa"}, {1, "b"}},
       {{1, 4}}},
      {"empty lines cost their line end",
       3,
       1024,
       {{1, "\n\n\n\n\n"}},
       1,
       {{1, ""}, {1, ""}, {1, ""}},
       {{1, 2}}},
      {"the game's bytes",
       64,
       10,
       {{1, "aaaa\n"}, {2, "bbbb\n"}, {3, "cccc\n"}, {4, "d\n"}},
       5,
       {{1, "aaaa"}, {2, "bbbb"}},
       {{3, 5}, {4, 2}}},
      {"the game's bytes end inside a line",
       64,
       8,
       {{1, "aaaa\n"}, {2, "bbbbbb\n"}},
       5,
       {{1, "aaaa"}, {2, "bb"}},
       {{2, 4}}},
      {"no room at all", 0, 1024, {{1, "a\nbc\n"}}, 2, {}, {{1, 5}}},
      {"a last line without its line end",
       64,
       1024,
       {{1, "done\n"}, {3, "last wor"}, {4, "ds"}},
       7,
       {{1, "done"}, {7, "last words"}},
       {}},
      {"no last line after a line end", 64, 1024, {{1, "done\n"}}, 7, {{1, "done"}}, {}},
      {"a last line past the bounds", 4, 1024, {{1, "abcdefgh"}}, 2, {{2, "abc"}}, {{2, 5}}},
      {"bytes that are not UTF-8 are mended",
       64,
       1024,
       {{1,
         "a\xff"
         "b\xe2\x82\n\xc3\xa9\n"}},
       2,
       {{1,
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\xEF\xBF\xBD"},
        {1, "\xc3\xa9"}},
       {}},
      {"a cut between characters",
       4,
       1024,
       {{1, "ab\xc3\xa9\xc3\xa9\n"}},
       2,
       {{1, "ab"}},
       {{1, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BotLines lines(c.tick_bytes, c.game_bytes);
    // The hook is told of every line kept, once, in order.
    std::vector<PrintedLine> told;
    // Set before the first add(), since the hook hears only of lines kept after it is set.
    lines.onKept([&told](const std::vector<PrintedLine>& kept, std::size_t from) {
      // The hook must not be called when nothing new was kept.
      EXPECT_LT(from, kept.size());
      told.insert(told.end(), kept.begin() + static_cast<std::ptrdiff_t>(from), kept.end());
    });
    for (const Chunk& chunk : c.chunks) lines.add(chunk.tick, chunk.bytes);
    lines.finish(c.end_tick);
    lines.add(c.end_tick, "after the end\n");  // ignored
    EXPECT_EQ(lines.lines(), c.lines);
    // Joined together, the hook's calls must give the same list as lines(), so a line told twice
    // or left out shows here.
    EXPECT_EQ(told, c.lines);
    EXPECT_EQ(lines.cut(), c.cut);
    std::uint64_t kept = 0, cut = 0;
    for (const PrintedLine& line : c.lines) kept += line.text.size() + 1;
    for (const auto& [tick, bytes] : c.cut) cut += bytes;
    EXPECT_EQ(lines.keptBytes(), kept);
    EXPECT_EQ(lines.cutBytes(), cut);
    EXPECT_LE(lines.keptBytes(), c.game_bytes);
  }
}

TEST(BotLinesTest, TellsTheLinesOfEachChunkAsTheyArrive) {
  BotLines lines(64, 1024);
  // One entry for each call of the hook, so that the grouping can be checked as well as the lines.
  std::vector<std::vector<PrintedLine>> told;
  lines.onKept([&told](const std::vector<PrintedLine>& kept, std::size_t from) {
    told.emplace_back(kept.begin() + static_cast<std::ptrdiff_t>(from), kept.end());
  });
  // "hal" has no line end yet, so it waits in the object while the two whole lines are told in one
  // call.
  lines.add(1, "a\nb\nhal");
  EXPECT_EQ(told, (std::vector<std::vector<PrintedLine>>{{{1, "a"}, {1, "b"}}}));
  lines.add(2, "f");  // no line ends: nothing to tell
  EXPECT_EQ(told.size(), 1u);
  lines.add(3, std::string(100, 'x'));  // past the tick's bound, still under way
  // The line held "half" and 60 of the 100 x's, which is the bound of 64. Its line end takes one
  // byte of that, so 59 x's are left.
  lines.add(3, "\n");
  lines.finish(4);  // nothing under way
  const std::vector<std::vector<PrintedLine>> expected = {
      {{1, "a"}, {1, "b"}},
      {{3, "half" + std::string(59, 'x')}},
  };
  EXPECT_EQ(told, expected);
}

TEST(BotLinesTest, MendsWhatIsNotUtf8) {
  // Well-formed sequences of two, three and four bytes pass unchanged. In a malformed one each
  // byte gets its own replacement. The last case gives its length because a string built from the
  // bare literal would stop at the zero byte.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // an overlong form
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
      {"\xf4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"x\xe2\x82", "x\xEF\xBF\xBD\xEF\xBF\xBD"},                                // cut short
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(mendUtf8(bytes), text);
}

}  // namespace
}  // namespace arena
