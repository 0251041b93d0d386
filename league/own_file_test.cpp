/*
 * Tests readOwnFile, OwnFile and writeOwnFile on real files in the test's temporary folder, then a
 * GameStore opened on a folder that holds links. Each test works in a folder emptied by
 * freshFolder. The link tests compare the target's text before and after, since a refusal alone
 * would not show that the target was left as it was. Where symbolic links cannot be made, the
 * tests that need them are skipped.
 */
#include "league/own_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "league/game_store.h"

namespace league {
namespace {

namespace fs = std::filesystem;

// Removes what an earlier run left under the same name. Tests must use different names, or one
// would delete the other's files.
std::string freshFolder(const std::string& name) {
  const std::string path = ::testing::TempDir() + "league-own-file-" + name;
  fs::remove_all(path);
  fs::create_directories(path);
  return path;
}

// Reads in binary mode, so that line ends are compared as they are stored.
std::string textOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder holding `target` (a file with text of its own) and a link to it,
// as someone else may leave in a results directory.
struct PlantedLink {
  explicit PlantedLink(const std::string& name) : dir(freshFolder(name)) {
    target = dir + "/elsewhere";
    link = dir + "/link";
    std::ofstream(target) << "not the league's\n";
    std::error_code error;
    // The form with an error_code does not throw where links are not allowed; `made` then stays
    // false and the test is skipped.
    fs::create_symlink(target, link, error);
    made = !error;
  }
  std::string dir, target, link;
  bool made = false;
};

TEST(OwnFileTest, OnlyARegularFileOfItsOwnIsRead) {
  const std::string dir = freshFolder("read");
  std::ofstream(dir + "/file") << "twelve bytes";
  fs::create_directory(dir + "/folder");
  std::error_code link_error;
  fs::create_symlink(dir + "/file", dir + "/link", link_error);
  if (link_error) GTEST_SKIP() << "no symbolic links here: " << link_error.message();
  struct Case {
    const char* name;
    std::uint64_t limit;
    ReadOutcome outcome;
    const char* error;
  };
  // The file holds exactly 12 bytes, so a limit of 12 reads it and 11 refuses it. The POSIX and
  // Windows messages for this differ, and "more than the 11 " is a part they share.
  const Case cases[] = {
      {"file", 12, ReadOutcome::READ, ""},
      {"file", 11, ReadOutcome::REFUSED, "more than the 11 "},
      {"link", 100, ReadOutcome::REFUSED, "is a symbolic link"},
      {"folder", 100, ReadOutcome::REFUSED, "not a regular file"},
      {"missing", 100, ReadOutcome::MISSING, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text, error;
    EXPECT_EQ(readOwnFile(dir + "/" + c.name, c.limit, &text, &error), c.outcome);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    if (c.outcome == ReadOutcome::READ) {
      EXPECT_EQ(text, "twelve bytes");
    }
  }
}

TEST(OwnFileTest, NoModeWritesThroughALink) {
  const OwnFile::Mode modes[] = {OwnFile::Mode::APPEND, OwnFile::Mode::REPLACE};
  for (const OwnFile::Mode mode : modes) {
    SCOPED_TRACE(mode == OwnFile::Mode::APPEND ? "append" : "replace");
    // Planted anew for each mode, so the second starts from an unchanged target whatever the first
    // did.
    PlantedLink planted("write");
    if (!planted.made) GTEST_SKIP() << "no symbolic links here";
    OwnFile file;
    std::string error;
    EXPECT_FALSE(file.open(planted.link, mode, &error));
    EXPECT_NE(error.find(planted.link + " is a symbolic link"), std::string::npos) << error;
    // A refused open leaves no file open, so there is nothing for write to reach.
    EXPECT_FALSE(file.write("x"));
    EXPECT_EQ(textOf(planted.target), "not the league's\n");
  }
}

TEST(OwnFileTest, AppendAddsAndTruncateCuts) {
  const std::string path = freshFolder("append") + "/games.jsonl";
  std::string error;
  {
    // Left to its destructor to close, so the second OwnFile shows that the bytes are in the file
    // without a call to close().
    OwnFile file;
    ASSERT_TRUE(file.open(path, OwnFile::Mode::APPEND, &error)) << error;
    ASSERT_TRUE(file.write("one\ntw"));
  }
  OwnFile file;
  ASSERT_TRUE(file.open(path, OwnFile::Mode::APPEND, &error)) << error;
  // "one\ntw" is 6 bytes; the first 4 are "one\n", which drops the unfinished line. The next write
  // lands at the new end because the file is open for appending.
  ASSERT_TRUE(file.truncate(4));
  ASSERT_TRUE(file.write("two\n"));
  ASSERT_TRUE(file.close());
  EXPECT_EQ(textOf(path), "one\ntwo\n");
  ASSERT_TRUE(writeOwnFile(path, "new\n", &error)) << error;
  EXPECT_EQ(textOf(path), "new\n");
}

// A results directory from elsewhere whose games.jsonl or league.json is a
// link: the league neither cuts nor appends to the file it points to.
TEST(OwnFileTest, AGameStoreRefusesLinkedFilesAndLeavesTheirTargets) {
  const nlohmann::json league = {{"seed", 5}, {"bots", {"kelvanor", "idle"}}};
  for (const char* name : {"games.jsonl", "league.json"}) {
    SCOPED_TRACE(name);
    PlantedLink planted(std::string("store-") + name);
    if (!planted.made) GTEST_SKIP() << "no symbolic links here";
    // A cut last line, which opening would cut off.
    std::ofstream(planted.target, std::ios::app) << "{\"cut";
    // Taken after the cut line is added, so it is the text that must still be there after the
    // refusal.
    const std::string before = textOf(planted.target);
    // With games.jsonl as the link, a real league.json of the same league is put beside it, so
    // that the link is what the store has to object to.
    if (std::string(name) == "games.jsonl") {
      std::ofstream(planted.dir + "/league.json") << league.dump() << "\n";
    }
    // Renaming moves the link itself, not the file it points to.
    fs::rename(planted.link, planted.dir + "/" + name);
    GameStore store;
    std::string error;
    EXPECT_FALSE(store.open(planted.dir, league, &error));
    EXPECT_NE(error.find(planted.dir + "/" + name + " is a symbolic link"), std::string::npos)
        << error;
    EXPECT_EQ(textOf(planted.target), before);
  }
}

}  // namespace
}  // namespace league
