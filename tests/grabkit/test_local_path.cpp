// Local paths from the server's file list: where they go, and which are refused.
#include "LocalPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempFiles.h"

namespace {

// The root is used as given, and backslashes in the relative part become forward slashes, so
// "x\\y\\" lands at the same "/d/x/y/" as "x/y/".
TEST(LocalPath, DirectoryIsRootAndLocalPathWithForwardSlashes) {
  EXPECT_EQ(grabkit::local_directory("/d/", ""), "/d/");
  EXPECT_EQ(grabkit::local_directory("/d/", "x/y/"), "/d/x/y/");
  EXPECT_EQ(grabkit::local_directory("/d/", "x\\y\\"), "/d/x/y/");
}

// Both predicates refuse null, any ".." component, and a leading slash or backslash, but they
// accept ".." inside a component, as in "a..b". is_safe_file_name also refuses empty text, a
// trailing separator and a trailing "." component, while still allowing "./x".
TEST(LocalPath, RefusesPathsThatLeaveTheRoot) {
  struct Case {
    const char* text;
    bool safe_path;
    bool safe_name;
  };
  const std::vector<Case> cases = {
      {"", true, false},
      {"x/y/", true, false},
      {"x\\y\\", true, false},
      {"Updater.xml", true, true},
      {"a..b", true, true},
      {"..a/b..", true, true},
      {"./x", true, true},
      {"..", false, false},
      {"../", false, false},
      {"x/../y", false, false},
      {"x\\..\\..\\y", false, false},
      {"x/..", false, false},
      {"/etc/", false, false},
      {"\\x", false, false},
      {"/etc/passwd", false, false},
      {".", true, false},
      {"x/.", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grabkit::is_safe_local_path(c.text), c.safe_path) << c.text;
    EXPECT_EQ(grabkit::is_safe_file_name(c.text), c.safe_name) << c.text;
  }
  EXPECT_FALSE(grabkit::is_safe_local_path(nullptr));
  EXPECT_FALSE(grabkit::is_safe_file_name(nullptr));
}

// Doubled slashes are tolerated, and an existing directory counts as success. A plain file
// anywhere on the way gives -1, whether it is the last component or a middle one.
TEST(LocalPath, CreatesEveryMissingDirectory) {
  testfiles::TempDir dir;
  EXPECT_EQ(grabkit::create_directory(dir.path() + "/x/y//z/"), 0);
  EXPECT_TRUE(testfiles::exists(dir.path() + "/x/y/z"));
  EXPECT_EQ(grabkit::create_directory(dir.path() + "/x/y/z/"), 0);

  testfiles::write_file(dir.path() + "/file", "not a folder");
  EXPECT_EQ(grabkit::create_directory(dir.path() + "/file/"), -1);
  EXPECT_EQ(grabkit::create_directory(dir.path() + "/file/sub/"), -1);
}

}  // namespace
