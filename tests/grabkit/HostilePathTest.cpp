// Names and local paths from the server's file list that would reach outside the
// download root: refused before anything is deleted, written or requested.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "DownloadFixture.h"

namespace gktest {
namespace {

// One case: its label (printed and used as the test's name), the entry's name and its local path.
struct HostileCase {
  const char* what;
  const char* name;
  const char* local_path;
};

// Only the label is printed, so a failure names the case.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.what; }

class HostilePath : public DownloadFixture, public ::testing::WithParamInterface<HostileCase> {};

// Every file and folder below folder; comparing two snapshots shows anything created or removed.
std::set<std::string> tree(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) out.insert(entry.path().string());
  return out;
}

TEST_P(HostilePath, IsRefusedWithoutTouchingAnything) {
  // What a careless download would delete or overwrite, next to the root.
  const std::string outside = root_dir_.path() + "/";
  // The file, its pack and its partial pack, as the successful downloads name them, one level
  // above the root.
  for (const char* suffix : {"", ".rar", ".rar.tmp"}) write_file(outside + "victim" + suffix, "keep me");
  write_file(root() + "present.txt", "present");

  const std::string pack = gzip_member("payload");
  server_.add_file("/pack/p.rar", pack);
  // Listed before the hostile entry: it surviving shows the whole list is checked before the first
  // entry is acted on.
  files_.add("present.txt", "", "pack", "p.rar", static_cast<int>(pack.size()), 0);  // would be deleted
  files_.add(GetParam().name, GetParam().local_path, "pack", "p.rar", static_cast<int>(pack.size()),
             crc32_of("payload"));
  // Taken after setup, so only what run() changes counts.
  const std::set<std::string> before = tree(outside);
  run();

  const auto errors = recorder_.errors();
  // Exactly one error, reported from a thread other than the test's.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, GRABKIT_ERR_FILE_OPEN);
  EXPECT_NE(errors[0].thread, std::this_thread::get_id());
  // No progress report, no change outside the root, no request to the server.
  EXPECT_TRUE(recorder_.progress().empty());
  EXPECT_EQ(tree(outside), before);
  for (const char* suffix : {"", ".rar", ".rar.tmp"}) EXPECT_EQ(read_file(outside + "victim" + suffix), "keep me");
  EXPECT_EQ(read_file(root() + "present.txt"), "present");
  EXPECT_TRUE(server_.requests().empty());
}

// Covers ".." in the name or the local path with either separator, absolute paths, and names that
// are empty, "." or end in a separator.
const HostileCase kHostileCases[] = {
    {"ParentName", "../victim", ""},
    {"ParentNameBackslash", "..\\victim", ""},
    {"ParentLocalPath", "victim", "../"},
    {"ParentInsideLocalPath", "victim", "sub/../../"},
    {"ParentBackslashLocalPath", "victim", "sub\\..\\..\\"},
    {"AbsoluteLocalPath", "victim", "/tmp/"},
    {"AbsoluteName", "/tmp/victim", ""},
    {"EmptyName", "", ""},
    {"DotName", ".", "sub/"},
    {"NameEndingInSeparator", "victim/", ""},
};

// Each instance is named after its label, so labels must be unique and valid in a test name.
INSTANTIATE_TEST_SUITE_P(Server, HostilePath, ::testing::ValuesIn(kHostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.what; });

}  // namespace
}  // namespace gktest
