// File lists refused at the start, before anything is deleted, written or
// requested: names and local paths from the server that would reach outside the
// download root (-1005), and records of size 0, which no pack has (-1006).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "DownloadFixture.h"

namespace gktest {
namespace {

struct RefusedCase {
  const char* what;
  const char* name;
  const char* local_path;
  int size;  // -1: the size of the pack
  int code;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.what; }

class RefusedList : public DownloadFixture, public ::testing::WithParamInterface<RefusedCase> {};

std::set<std::string> tree(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) out.insert(entry.path().string());
  return out;
}

TEST_P(RefusedList, WithoutTouchingAnything) {
  // What a careless download would delete or overwrite, next to the root.
  const std::string outside = root_dir_.path() + "/";
  for (const char* suffix : {"", ".rar", ".rar.tmp"}) testfiles::write_file(outside + "victim" + suffix, "keep me");
  testfiles::write_file(root() + "present.txt", "present");

  const std::string pack = testfiles::gzip_member("payload");
  server_.add_file("/pack/p.rar", pack);
  files_.add("present.txt", "", "pack", "p.rar", static_cast<int>(pack.size()), 0);  // would be deleted
  const int size = GetParam().size < 0 ? static_cast<int>(pack.size()) : GetParam().size;
  files_.add(GetParam().name, GetParam().local_path, "pack", "p.rar", size, testfiles::crc32_of("payload"));
  const std::set<std::string> before = tree(outside);
  run();

  const auto errors = recorder_.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, GetParam().code);
  EXPECT_EQ(errors[0].text, gbk(GetParam().code == GRABKIT_ERR_FILE_OPEN ? "文件打开错误" : "文件解压错误"));
  EXPECT_NE(errors[0].thread, std::this_thread::get_id());
  EXPECT_TRUE(recorder_.progress().empty());
  EXPECT_EQ(tree(outside), before);
  for (const char* suffix : {"", ".rar", ".rar.tmp"}) EXPECT_EQ(testfiles::read_file(outside + "victim" + suffix), "keep me");
  EXPECT_EQ(testfiles::read_file(root() + "present.txt"), "present");
  EXPECT_TRUE(server_.requests().empty());
}

const int kOpen = GRABKIT_ERR_FILE_OPEN;

const RefusedCase kRefusedCases[] = {
    {"ParentName", "../victim", "", -1, kOpen},
    {"ParentNameBackslash", "..\\victim", "", -1, kOpen},
    {"ParentLocalPath", "victim", "../", -1, kOpen},
    {"ParentInsideLocalPath", "victim", "sub/../../", -1, kOpen},
    {"ParentBackslashLocalPath", "victim", "sub\\..\\..\\", -1, kOpen},
    {"AbsoluteLocalPath", "victim", "/tmp/", -1, kOpen},
    {"AbsoluteName", "/tmp/victim", "", -1, kOpen},
    {"EmptyName", "", "", -1, kOpen},
    {"DotName", ".", "sub/", -1, kOpen},
    {"NameEndingInSeparator", "victim/", "", -1, kOpen},
    // Last in the list, it would look complete before its unpack failed.
    {"SizeZero", "empty.txt", "", 0, GRABKIT_ERR_DECOMPRESS},
};

INSTANTIATE_TEST_SUITE_P(Server, RefusedList, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.what; });

}  // namespace
}  // namespace gktest
