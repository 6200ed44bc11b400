/*
 * Tests the path helpers that turn backslashes into slashes in place, tell whether a path is a
 * folder, and create every folder along a path.
 */
#include "sysprim/SysPath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "TempFiles.h"

using testfiles::TempDir;

namespace {

bool IsDirectory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

TEST(SysPathTest, ConvertDirTurnsBackslashesInPlace) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"a\\b/c", "a/b/c"}, {"\\\\", "//"}, {"", ""}, {"plain", "plain"}};
  for (const auto& c : cases) {
    std::string text = c.in;
    // ConvertDir rewrites the buffer and returns the same pointer.
    EXPECT_EQ(ConvertDir(&text[0]), &text[0]);
    EXPECT_EQ(text, c.out) << c.in;
  }
  EXPECT_EQ(ConvertDir(nullptr), nullptr);
}

TEST(SysPathTest, IsDir) {
  TempDir temp;
  std::ofstream(temp.path() + "/file") << "x";
  std::string backslashed = temp.path() + "\\";
  EXPECT_TRUE(IsDir(&backslashed[0]));
  // IsDir converts the caller's string as well.
  EXPECT_EQ(backslashed, temp.path() + "/");
  // A regular file and a missing path both count as not folders.
  for (const char* missing : {"/file", "/missing"}) {
    std::string path = temp.path() + missing;
    EXPECT_FALSE(IsDir(&path[0])) << missing;
  }
  EXPECT_FALSE(IsDir(nullptr));
}

// Only parts followed by a separator are made, so 'a/b/c' leaves out c, and doubled separators
// make no empty folder.
TEST(SysPathTest, CreateDirMakesEveryFolderBeforeASeparator) {
  const struct {
    const char* path;
    std::vector<const char*> made;
    std::vector<const char*> notMade;
  } cases[] = {
      {"a/b/c", {"a", "a/b"}, {"a/b/c"}},
      {"d/e/f/", {"d", "d/e", "d/e/f"}, {}},
      {"g\\h\\i\\", {"g", "g/h", "g/h/i"}, {}},
      {"j//k/", {"j", "j/k"}, {}},
  };
  for (const auto& c : cases) {
    TempDir temp;
    std::string path = temp.path() + "/" + c.path;
    EXPECT_EQ(CreateDir(&path[0]), 0);
    for (const char* made : c.made) EXPECT_TRUE(IsDirectory(temp.path() + "/" + made)) << c.path << ": " << made;
    for (const char* notMade : c.notMade) EXPECT_FALSE(IsDirectory(temp.path() + "/" + notMade)) << c.path;
    // Again: the folders exist now, which is no failure.
    path = temp.path() + "/" + c.path;
    EXPECT_EQ(CreateDir(&path[0]), 0);
  }
  // A null path returns 0.
  EXPECT_EQ(CreateDir(nullptr), 0);
}

}  // namespace
