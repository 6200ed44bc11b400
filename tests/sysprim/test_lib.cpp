#include "sysprim/CLib.h"

#include <gtest/gtest.h>

#include <string>

using ORVIK2::CLib;

namespace {

// The folder of the test plugin, libsysprim_testplugin.so, given by the build.
const std::string kPlugin = std::string(SYSPRIM_TEST_PLUGIN_DIR) + "/sysprim_testplugin";

TEST(CLibTest, ConvertFileName) {
  const struct {
    const char* name;
    const char* file;
  } cases[] = {
      {"dir\\sub/name", "dir/sub/libname.so"},
      {"ws2_32", "libws2_32.so"},
      {"plugins\\codec", "plugins/libcodec.so"},
      {"/opt/app/lx_common_z", "/opt/app/liblx_common_z.so"},
      {"a.b\\c.d", "a.b/libc.d.so"},
  };
  for (const auto& c : cases) {
    char out[256];
    CLib::ConvertFileName(out, c.name);
    EXPECT_STREQ(out, c.file) << c.name;
  }
}

TEST(CLibTest, LoadsAndFindsExports) {
  CLib lib;
  EXPECT_TRUE(!lib);
  void* module = lib.Load(kPlugin.c_str());
  ASSERT_NE(module, nullptr) << lib.GetLastErrorInfo();
  EXPECT_FALSE(!lib);
  EXPECT_EQ(lib.GetHandle(), module);
  EXPECT_EQ(std::string(lib.GetName()), std::string(SYSPRIM_TEST_PLUGIN_DIR) + "/libsysprim_testplugin.so");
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

TEST(CLibTest, FailedLoadTellsWhy) {
  CLib lib("no-such-folder\\nothing");
  EXPECT_TRUE(!lib);
  EXPECT_STREQ(lib.GetName(), "no-such-folder/libnothing.so");
  EXPECT_STREQ(lib.GetPath(), "");
  const char* why = lib.GetLastErrorInfo();
  ASSERT_NE(why, nullptr);
  EXPECT_NE(std::string(why).find("libnothing.so"), std::string::npos) << why;

  EXPECT_EQ(lib.Load(nullptr), nullptr);
  EXPECT_EQ(lib.Load(std::string(250, 'x').c_str()), nullptr) << "file name longer than 255";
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
