/*
 * Pins the exact paths of both kinds of game folder, so that a change to the layout shows as a
 * failed comparison.
 */
#include "arena/common/run_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace arena {
namespace {

TEST(RunFolderTest, NamesEveryFileOfAGame) {
  const RunFolder game = RunFolder::ofGame("runs", 42);
  EXPECT_EQ(game.path(), "runs/seed-42");
  EXPECT_EQ(game.arenaLog(), "runs/seed-42/arena.log");
  EXPECT_EQ(game.summary(), "runs/seed-42/summary.json");
  EXPECT_EQ(game.playerLog(0), "runs/seed-42/player-1.log");
  // Place 11 is the twelfth bot: the number is not padded, it just grows to two digits.
  EXPECT_EQ(game.playerLog(11), "runs/seed-42/player-12.log");
  EXPECT_EQ(game.botFolder(0), "runs/seed-42/player-1");
  EXPECT_EQ(game.botFolder(11), "runs/seed-42/player-12");
  EXPECT_EQ(game.replay(), "runs/seed-42/replay-42.jsonl.gz");
  EXPECT_EQ(game.viewerPage(), "runs/seed-42/replay-42.html");
}

TEST(RunFolderTest, AGameFromATickHasAFolderOfItsOwnAndTheSameFileNames) {
  // The largest unsigned 64-bit seed: going through a signed or narrower type on the way to the
  // path would print another number.
  const RunFolder game = RunFolder::ofGameFrom("out/league", 18446744073709551615ull, 120);
  EXPECT_EQ(game.path(), "out/league/seed-18446744073709551615-from-120");
  EXPECT_EQ(game.replay(),
            "out/league/seed-18446744073709551615-from-120/replay-18446744073709551615.jsonl.gz");
  EXPECT_EQ(game.viewerPage(),
            "out/league/seed-18446744073709551615-from-120/replay-18446744073709551615.html");
  EXPECT_EQ(game.summary(), "out/league/seed-18446744073709551615-from-120/summary.json");
  // With the same folder and seed, the tick's suffix alone keeps the two paths apart.
  EXPECT_NE(game.path(), RunFolder::ofGame("out/league", 18446744073709551615ull).path());
}

}  // namespace
}  // namespace arena
