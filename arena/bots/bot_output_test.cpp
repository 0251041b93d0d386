/*
 * Runs BotOutput against real files in the test's temporary folder and reads them back. The table
 * checks the cut at the limit and the exact note that follows it. The other tests cover closing
 * twice, appending to an existing log and a path that cannot be opened.
 */
#include "arena/bots/bot_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace arena {
namespace {

// Removes what an earlier run or case left, because BotOutput appends and old bytes would fail the
// comparison.
std::string tempPath(const std::string& name) {
  const std::string path = ::testing::TempDir() + "bot-output-" + name;
  std::remove(path.c_str());
  return path;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(BotOutputTest, KeepsTheFirstBytesOfAGameAndSaysHowManyWereDropped) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::uint64_t limit;
    std::string kept;
    std::uint64_t dropped;
  };
  const Case cases[] = {
      {"under the limit", {"abc\n", "de\n"}, 16, "abc\nde\n", 0},
      {"exactly the limit", {"0123456789"}, 10, "0123456789", 0},
      {"a chunk across the limit", {"01234", "56789abc"}, 8, "01234567", 5},
      {"chunks past the limit", {"0123", "4567", "89", "ab"}, 4, "0123", 8},
      {"no room at all", {"x", "yz"}, 0, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tempPath("case");
    {
      // The inner scope destroys the object, which writes the note and closes the log before the
      // file is read.
      BotOutput output(path, c.limit);
      ASSERT_TRUE(output.ok());
      for (const std::string& chunk : c.chunks) output.add(chunk);
      EXPECT_EQ(output.kept(), c.kept.size());
      EXPECT_EQ(output.dropped(), c.dropped);
    }
    const std::string log = readFile(path);
    // Must stop the test on failure: on a log shorter than the kept text, substr() below would
    // throw.
    ASSERT_EQ(log.compare(0, c.kept.size(), c.kept), 0) << log;
    const std::string rest = log.substr(c.kept.size());
    if (c.dropped == 0) {
      EXPECT_EQ(rest, "");
    } else {
      EXPECT_EQ(rest, std::string(c.kept.empty() ? "" : "\n") + "[arena] " +
                          std::to_string(c.dropped) +
                          " more bytes of output were dropped: the log keeps the first " +
                          std::to_string(c.limit) + " bytes of a game (--max-output)\n");
    }
  }
}

TEST(BotOutputTest, NothingIsAddedOnceClosed) {
  const std::string path = tempPath("closed");
  BotOutput output(path, 100);
  output.add("before\n");
  output.close();
  output.add("after\n");
  output.close();
  EXPECT_EQ(readFile(path), "before\n");
}

TEST(BotOutputTest, AppendsToWhatTheLogHeld) {
  const std::string path = tempPath("append");
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // BotOutput opens it.
  std::ofstream(path, std::ios::binary) << "earlier\n";
  { BotOutput(path, 100).add("later\n"); }
  EXPECT_EQ(readFile(path), "earlier\nlater\n");
}

TEST(BotOutputTest, ALogThatCannotBeOpenedIsNotOk) {
  // Opening fails because a file stream does not create missing folders.
  BotOutput output(::testing::TempDir() + "no-such-folder/x/player.log", 100);
  EXPECT_FALSE(output.ok());
  output.add("lost");  // counted, not written
  EXPECT_EQ(output.kept(), 4u);
}

}  // namespace
}  // namespace arena
