// RunFolder::makeAfresh on a POSIX file system, where a run folder or a bot's
// folder in it may be a symbolic link.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "arena/common/run_folder.h"

namespace arena {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A second run into the folder of an earlier one finds none of its files:
// a bot's log appended to would hold two games.
TEST(RunFolderTest, MakeAfreshRemovesWhatAnEarlierRunWroteAndNothingElse) {
  const fs::path root = ::testing::TempDir() + "run-folder-afresh";
  fs::remove_all(root);
  const RunFolder game = RunFolder::ofGame(root.string(), 7);
  fs::create_directories(root / "elsewhere");
  writeFile(root / "elsewhere" / "kept.txt", "not the arena's");
  fs::create_directories(fs::path(game.botFolder(1)) / "deep");
  writeFile(fs::path(game.botFolder(1)) / "deep" / "state", "x");
  const std::string earlier[] = {game.arenaLog(),    game.summary(),     game.replay(),
                                 game.viewerPage(),  game.playerLog(0),  game.playerLog(11)};
  for (const std::string& path : earlier) writeFile(path, "an earlier run\n");
  // A bot's folder of the earlier run holds a link to files not its own.
  fs::create_directory_symlink(root / "elsewhere", fs::path(game.botFolder(1)) / "link");
  const std::string others[] = {"notes.txt", "player-0.log", "player-x.log", "replay-8.html",
                                "player-1.log.old"};
  for (const std::string& name : others) writeFile(fs::path(game.path()) / name, "kept\n");
  // No run writes a folder of a file's name, nor a link: one made so that
  // the file cannot be written is found there.
  const RunFolder blocked = RunFolder::ofGame(root.string(), 8);
  fs::create_directories(blocked.replay());
  fs::create_directories(blocked.playerLog(0));
  fs::create_directories(blocked.path());
  fs::create_symlink("/dev/full", blocked.summary());
  fs::create_directory_symlink(root / "elsewhere", blocked.botFolder(1));

  std::string error;
  EXPECT_EQ(game.makeAfresh(&error), 7) << error;
  for (const std::string& path : earlier) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_FALSE(fs::exists(game.botFolder(1)));
  EXPECT_TRUE(fs::exists(root / "elsewhere" / "kept.txt"));
  for (const std::string& name : others) {
    EXPECT_TRUE(fs::exists(fs::path(game.path()) / name)) << name;
  }
  EXPECT_EQ(blocked.makeAfresh(&error), 0) << error;
  EXPECT_TRUE(fs::is_directory(blocked.replay()));
  EXPECT_TRUE(fs::is_directory(blocked.playerLog(0)));
  EXPECT_TRUE(fs::is_symlink(blocked.summary()));
  EXPECT_TRUE(fs::is_symlink(blocked.botFolder(1)));
  // Once afresh, nothing more is removed; a folder not there yet is made.
  EXPECT_EQ(game.makeAfresh(&error), 0) << error;
  const RunFolder from = RunFolder::ofGameFrom(root.string(), 7, 30);
  EXPECT_EQ(from.makeAfresh(&error), 0) << error;
  EXPECT_TRUE(fs::is_directory(from.path()));
  fs::remove_all(root);
}

TEST(RunFolderTest, MakeAfreshRefusesAFolderThatIsALinkOrAFile) {
  const fs::path root = ::testing::TempDir() + "run-folder-refused";
  fs::remove_all(root);
  fs::create_directories(root / "target");
  writeFile(root / "target" / "arena.log", "not to be removed\n");
  fs::create_directory_symlink(root / "target", root / "seed-1");
  writeFile(root / "seed-2", "a file where the folder would be\n");
  const struct {
    std::uint64_t seed;
    std::string error;
  } cases[] = {
      {1, "cannot write in " + (root / "seed-1").string() +
              ": it is a symbolic link, not a folder of the arena's"},
      {2, "cannot make " + (root / "seed-2").string() + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    std::string error;
    EXPECT_EQ(RunFolder::ofGame(root.string(), c.seed).makeAfresh(&error), -1);
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  EXPECT_TRUE(fs::exists(root / "target" / "arena.log"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace arena
