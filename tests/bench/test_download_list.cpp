#include <gtest/gtest.h>

#include <string>

#include "DownloadList.h"

namespace {

struct Good {
  const char* text;
  int size;
  uint32_t crc;
  const char* server_path;
  const char* server_name;
  const char* local_path;
  const char* name;
};

TEST(DownloadList, ReadsTheFieldsOfALine) {
  const Good cases[] = {
      {"1234 305419896 pack/full/a.dll.rar bin/a.dll", 1234, 305419896u, "pack/full", "a.dll.rar", "bin/", "a.dll"},
      {"  0   4294967295   /x.rar   x  ", 0, 4294967295u, "", "x.rar", "", "x"},
      {"7 8 //p/x.rar a/b/c\r", 7, 8u, "p", "x.rar", "a/b/", "c"},
      {"5 6 p/a.rar bin\\a.dll", 5, 6u, "p", "a.rar", "bin\\", "a.dll"},
      {"10\t20\tpack/a b.rar\tsub dir/a b", 10, 20u, "pack", "a b.rar", "sub dir/", "a b"},
  };
  for (const Good& c : cases) {
    DownloadList list;
    std::string error;
    ASSERT_TRUE(list.parse(c.text, &error)) << c.text << ": " << error;
    ASSERT_EQ(list.count(), 1) << c.text;
    const file_info& f = list.at(0);
    EXPECT_EQ(f.size, c.size) << c.text;
    EXPECT_EQ(f.crc32, c.crc) << c.text;
    EXPECT_STREQ(f.server_path, c.server_path) << c.text;
    EXPECT_STREQ(f.server_name, c.server_name) << c.text;
    EXPECT_STREQ(f.local_path, c.local_path) << c.text;
    EXPECT_STREQ(f.name, c.name) << c.text;
  }
}

TEST(DownloadList, SkipsCommentsAndBlankLines) {
  DownloadList list;
  std::string error;
  ASSERT_TRUE(list.parse("# made by lx_pack\n\n   \n1 2 a.rar a\r\n  # indented\n3 4 b.rar b\n", &error)) << error;
  ASSERT_EQ(list.count(), 2);
  EXPECT_STREQ(list.at(1).name, "b");
  EXPECT_EQ(list.total_size(), 4);
}

TEST(DownloadList, RefusesALineThatIsNoFileAndKeepsTheListAsItWas) {
  const struct {
    const char* line;
    const char* says;
  } cases[] = {
      {"1 2 a.rar", "4 fields expected"},
      {"1 2 a.rar a extra", "4 fields expected"},
      {"-1 2 a.rar a", "packed size"},
      {"2147483648 2 a.rar a", "packed size"},
      {"1 4294967296 a.rar a", "CRC-32"},
      {"1 0x10 a.rar a", "CRC-32"},
      {"1 2 pack/ a", "server file"},
      {"1 2 a.rar dir/", "local file"},
  };
  for (const auto& c : cases) {
    DownloadList list;
    std::string error;
    EXPECT_FALSE(list.parse(std::string("1 2 ok.rar ok\n# note\n") + c.line + "\n", &error)) << c.line;
    EXPECT_NE(error.find("line 3: "), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(list.count(), 0) << c.line;
  }
}

TEST(DownloadList, WritesLinesThatReadBackTheSame) {
  const std::string text = DownloadList::line(99, 4000000000u, "pack/x y.rar", "dir/x y") +
                           DownloadList::line(1, 2, "pack/z.rar", "z");
  EXPECT_EQ(DownloadList::line(1, 2, "pack/z.rar", "z"), "1 2 pack/z.rar z\n");
  DownloadList list;
  std::string error;
  ASSERT_TRUE(list.parse(text, &error)) << error;
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.at(0).crc32, 4000000000u);
  EXPECT_STREQ(list.at(0).server_name, "x y.rar");
  EXPECT_STREQ(list.at(0).local_path, "dir/");
  EXPECT_STREQ(list.at(0).name, "x y");
}

}  // namespace
