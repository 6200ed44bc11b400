/*
 * Tests the directory listing calls, which take a path whose last part is a wildcard pattern:
 * OpenDir returns a handle, ReadDir fills a DirInfo for each matching entry until it returns
 * false, and CloseDir ends the listing. A fixture builds a folder with files, a subfolder and a
 * dangling link, and List gathers the names a pattern yields, failing on any name seen twice.
 */
#include "sysprim/SysDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "TempFiles.h"

using testfiles::TempDir;

namespace {

using Names = std::set<std::string>;

// A folder with a few entries of each kind.
class SysDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"a.txt", "b.TXT", "c.log", "noext", ".hidden", "x[1].txt"}) {
      // Every file gets the same five bytes, which the size check relies on.
      std::ofstream(m_dir.path() + "/" + file) << "12345";
    }
    mkdir((m_dir.path() + "/sub").c_str(), 0700);
    // A link to a missing target is still listed, as an entry that is not a folder.
    symlink("nowhere", (m_dir.path() + "/dangling").c_str());
  }

  std::string Pattern(const char* last) const { return m_dir.path() + "/" + last; }

  // Every name a listing hands out; OpenDir's null gives none.
  Names List(const std::string& pattern) {
    Names names;
    DirHandle* handle = OpenDir(pattern.c_str());
    DirInfo info;
    while (ReadDir(handle, &info)) EXPECT_TRUE(names.insert(info.fileName).second) << "twice: " << info.fileName;
    CloseDir(handle);
    return names;
  }

  TempDir m_dir;
};

TEST_F(SysDirTest, PatternsMatchCaseSensitively) {
  // '*.*' also matches names without a dot, '?' matches '.', '?.*' matches '..', and brackets are
  // plain characters, not a set.
  const Names all = {".", "..", "a.txt", "b.TXT", "c.log", "noext", ".hidden", "x[1].txt", "sub", "dangling"};
  const struct {
    const char* pattern;
    Names names;
  } cases[] = {
      {"*", all},
      {"*.*", all},
      {"*.txt", {"a.txt", "x[1].txt"}},
      {"*.TXT", {"b.TXT"}},
      {"?.*", {"a.txt", "b.TXT", "c.log", ".."}},
      {".*", {".", "..", ".hidden"}},
      {"*o*", {"c.log", "noext"}},
      {"x[1].txt", {"x[1].txt"}},
      {"sub", {"sub"}},
      {"?", {"."}},
      {"A.TXT", {}},
      {"zzz*", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(List(Pattern(c.pattern)), c.names) << c.pattern;
}

TEST_F(SysDirTest, InvalidPatternsGiveNoHandle) {
  // A missing folder, an empty last part and an empty string all fail.
  for (const std::string& pattern : {Pattern("missing/*"), Pattern(""), std::string("")}) {
    EXPECT_EQ(OpenDir(pattern.c_str()), nullptr) << pattern;
  }
  EXPECT_EQ(OpenDir(nullptr), nullptr);
  DirInfo info;
  EXPECT_FALSE(ReadDir(nullptr, &info));
  // CloseDir accepts null.
  CloseDir(nullptr);
}

TEST_F(SysDirTest, PatternWithoutAFolderListsTheWorkingFolder) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(m_dir.path().c_str()), 0);
  // The working folder is restored before any check, so a failure leaves it unchanged.
  const Names names = List("*.log");
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(names, Names{"c.log"});
}

TEST_F(SysDirTest, EntryFieldsAndTheEndOfTheListing) {
  DirHandle* handle = OpenDir(Pattern("*").c_str());
  ASSERT_NE(handle, nullptr);
  DirInfo info;
  int entries = 0;
  while (ReadDir(handle, &info)) {
    ++entries;
    const std::string name = info.fileName;
    EXPECT_EQ(info.isDir, name == "." || name == ".." || name == "sub") << name;
    if (name == "a.txt") {
      EXPECT_EQ(info.size, 5u);
    }
  }
  // Ten: six files, the subfolder, the link, '.' and '..'.
  EXPECT_EQ(entries, 10);
  // Filling info with a pattern shows the final false ReadDir leaves every byte as it was.
  memset(&info, 0x5A, sizeof info);
  const DirInfo untouched = info;
  EXPECT_FALSE(ReadDir(handle, &info));
  EXPECT_EQ(memcmp(&info, &untouched, sizeof info), 0);
  CloseDir(handle);
}

// Modification times in local time, MS-DOS format, under a fixed zone (UTC+8).
TEST_F(SysDirTest, ModificationTimeInDosFormat) {
  const char* const previousZone = getenv("TZ");
  const std::string saved = previousZone != nullptr ? previousZone : "";
  // In POSIX TZ syntax 'CST-8' is eight hours ahead of UTC.
  setenv("TZ", "CST-8", 1);
  tzset();
  const struct {
    const char* local;
    time_t when;
    uint32_t dos;
  } cases[] = {
      {"2009-09-28 13:27:13", 1254115633, 0x3B3C6B66},
      {"2020-02-29 12:00:01 (seconds in steps of two)", 1582948801, 0x505D6000},
      {"1980-01-01 00:00:00", 315504000, 0x00210000},
      {"1979-12-31 23:59:59 (before the format's range)", 315503999, 0x00210000},
      {"2107-12-31 23:59:59", 4354790399, 0xFF9FBF7D},
      {"2108-01-01 00:00:00 (after the format's range)", 4354790400, 0xFF9FBF7D},
  };
  const std::string file = Pattern("a.txt");
  // The date fills the high half as (year - 1980) << 9 | month << 5 | day and the time the low
  // half as hour << 11 | minute << 5 | second / 2: 2009-09-28 13:27:13 gives 29<<9 | 9<<5 | 28 =
  // 0x3B3C and 13<<11 | 27<<5 | 6 = 0x6B66; times outside 1980 to 2107 clamp to the ends, the
  // upper one at 23:59:58.
  for (const auto& c : cases) {
    const timespec times[2] = {{c.when, 0}, {c.when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // A pattern naming the file itself lists just that file.
    DirHandle* handle = OpenDir(file.c_str());
    ASSERT_NE(handle, nullptr);
    DirInfo info;
    ASSERT_TRUE(ReadDir(handle, &info));
    EXPECT_EQ(info.modTime, c.dos) << c.local;
    CloseDir(handle);
  }
  // The previous zone is put back, or removed if none was set.
  if (previousZone != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
