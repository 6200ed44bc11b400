#include "sysprim/CLib.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TempFiles.h"

using ORVIK2::CLib;

namespace {

// The folder of the test plugin, libsysprim_testplugin.so, given by the build.
const std::string kPluginDir = SYSPRIM_TEST_PLUGIN_DIR;
const std::string kPlugin = kPluginDir + "/libsysprim_testplugin";

std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  const std::string result = real != nullptr ? real : "";
  free(real);
  return result;
}

// Fresh copies of the plugin (a file the loader has not seen), beside the plugin
// itself since a temporary folder may forbid mapping code.
class PluginCopies {
 public:
  PluginCopies() {
    std::string pattern = kPluginDir + "/copies.XXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr) m_folder = pattern;
  }
  ~PluginCopies() {
    std::error_code ignored;
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
  }
  PluginCopies(const PluginCopies&) = delete;
  PluginCopies& operator=(const PluginCopies&) = delete;

  const std::string& Folder() const { return m_folder; }
  // Copies the plugin to `relative` inside the folder; its full path.
  std::string Copy(const std::string& relative) const {
    const std::string path = m_folder + "/" + relative;
    testfiles::make_dirs(std::filesystem::path(path).parent_path().string());
    testfiles::write_file(path, testfiles::read_file(kPlugin + ".so"));
    return path;
  }

 private:
  std::string m_folder;
};

// Back to the test's working folder at the end of the scope.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : m_before(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(m_before); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path m_before;
};

// The file name is written within strlen(name) + 5 bytes (the name, ".DLL" and the
// terminator) for names of every length, the longest allowed (251) and beyond.
TEST(CLibTest, ConvertFileNameStaysInsideTheNameWithDll) {
  const std::string longest(251, 'n');  // with ".DLL": 255 characters
  const struct {
    std::string name;
    std::string file;
  } cases[] = {
      {"dir\\sub/name", "dir/sub/name.so"},
      {"ws2_32", "ws2_32.so"},
      {"plugins\\codec", "plugins/codec.so"},
      {"/opt/app/lx_common_z", "/opt/app/lx_common_z.so"},
      {"a.b\\c.d", "a.b/c.d.so"},
      {"x", "x.so"},
      {"", ".so"},
      {"d\\" + longest.substr(2), "d/" + longest.substr(2) + ".so"},
      {longest + "x", longest + "x.so"},
      {std::string(600, 'w'), std::string(600, 'w') + ".so"},
  };
  constexpr size_t kGuard = 8;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    const size_t room = c.name.size() + 5;
    std::vector<char> out(room + kGuard, '#');
    CLib::ConvertFileName(out.data(), c.name.c_str());
    EXPECT_STREQ(out.data(), c.file.c_str());
    EXPECT_EQ(std::string(out.begin() + static_cast<long>(room), out.end()), std::string(kGuard, '#'))
        << "written past the name with \".DLL\"";
  }
}

TEST(CLibTest, LoadsAndFindsExports) {
  CLib lib;
  EXPECT_TRUE(!lib);
  void* module = lib.Load(kPlugin.c_str());
  ASSERT_NE(module, nullptr) << lib.GetLastErrorInfo();
  EXPECT_FALSE(!lib);
  EXPECT_EQ(lib.GetHandle(), module);
  EXPECT_EQ(std::string(lib.GetName()), kPlugin + ".so");
  EXPECT_EQ(std::string(lib.GetPath()), lib.GetName());

  CLib::Function answer = lib.LoadFunc("PluginAnswer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(lib.LoadFunc(""), nullptr);
  EXPECT_EQ(lib.LoadFunc(nullptr), nullptr);
  EXPECT_EQ(lib.LoadFunc("NoSuchExport"), nullptr);

  EXPECT_EQ(lib.Free(), 0);
  EXPECT_TRUE(!lib);
  EXPECT_EQ(lib.Free(), 1);
  EXPECT_EQ(lib.LoadFunc("PluginAnswer"), nullptr);
}

// Names up to the allowed 251 characters load (and one more, whose file name still
// fits in 255); a longer one is refused with null before anything is written.
TEST(CLibTest, LoadTakesNamesUpToTheirLimit) {
  PluginCopies copies;
  ASSERT_FALSE(copies.Folder().empty());
  const size_t folder = copies.Folder().size() + 1;
  ASSERT_LT(folder + 1, 249u);
  const struct {
    size_t length;
    bool loads;
  } cases[] = {{249, true}, {250, true}, {251, true}, {252, true}, {253, false}, {300, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string base(c.length - folder, 'p');
    const std::string name = copies.Folder() + "/" + base;
    if (c.length + 3 - folder <= NAME_MAX) copies.Copy(base + ".so");
    CLib lib;
    void* module = lib.Load(name.c_str());
    if (c.loads) {
      ASSERT_NE(module, nullptr) << lib.GetLastErrorInfo();
      EXPECT_EQ(std::string(lib.GetName()), name + ".so");
      CLib::Function answer = lib.LoadFunc("PluginAnswer");
      ASSERT_NE(answer, nullptr);
      EXPECT_EQ(answer(), 42);
      EXPECT_EQ(lib.Free(), 0);
    } else {
      EXPECT_EQ(module, nullptr);
      EXPECT_STREQ(lib.GetName(), "");
      EXPECT_STREQ(lib.GetPath(), "");
    }
  }
}

// A library loaded by a path relative to the working folder has its full path.
TEST(CLibTest, PathIsFullForARelativeName) {
  PluginCopies copies;
  ASSERT_FALSE(copies.Folder().empty());
  copies.Copy("sub/librelative.so");
  InFolder inside(copies.Folder());
  CLib lib;
  ASSERT_NE(lib.Load("sub\\librelative"), nullptr) << lib.GetLastErrorInfo();
  EXPECT_STREQ(lib.GetName(), "sub/librelative.so");
  EXPECT_EQ(std::string(lib.GetPath()), RealPath(copies.Folder()) + "/sub/librelative.so");
  EXPECT_EQ(lib.Free(), 0);
}

TEST(CLibTest, FailedLoadTellsWhy) {
  CLib lib("no-such-folder\\nothing");
  EXPECT_TRUE(!lib);
  EXPECT_STREQ(lib.GetName(), "no-such-folder/nothing.so");
  EXPECT_STREQ(lib.GetPath(), "");
  const char* why = lib.GetLastErrorInfo();
  ASSERT_NE(why, nullptr);
  EXPECT_NE(std::string(why).find("nothing.so"), std::string::npos) << why;

  EXPECT_EQ(lib.Load(nullptr), nullptr);
}

TEST(CLibTest, DestroyingDoesNotUnload) {
  CLib::Function answer = nullptr;
  {
    CLib lib(kPlugin.c_str());
    answer = lib.LoadFunc("PluginAnswer");
  }
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
}

}  // namespace
