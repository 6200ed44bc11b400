// No include crosses the layers the wrong way (LayerRules.h), checked over the
// whole tree, and the rules themselves on includes that must and must not pass.
#include "LayerRules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const layers::Rules& TheRules() {
  static const layers::Rules rules(QUILLON_SOURCE_DIR, QUILLON_QT_INCLUDE_ROOT);
  return rules;
}

TEST(LayerRules, FindsIncludeLines) {
  const auto includes = layers::IncludesOf(
      "#include \"net/qvx.h\"\n"
      "  #  include <QString>  // why\n"
      "// #include <QWidget>\n"
      "int x;  #include <nothing>\n"
      "#include_next <ignored>\n"
      "#include<vector>\n");
  ASSERT_EQ(includes.size(), 3u);
  EXPECT_EQ(includes[0].text, "net/qvx.h");
  EXPECT_FALSE(includes[0].angle);
  EXPECT_EQ(includes[1].text, "QString");
  EXPECT_TRUE(includes[1].angle);
  EXPECT_EQ(includes[1].line, 2);
  EXPECT_EQ(includes[2].text, "vector");
  EXPECT_EQ(includes[2].line, 6);
}

TEST(LayerRules, JudgesEachKindOfInclude) {
  const struct {
    const char* file;
    const char* include;
    bool angle;
    const char* refusal;  // part of the reason; "" when allowed
  } cases[] = {
      // Libraries: no program, no Qt, any OS header, each other's headers.
      {"grabkit/src/HttpDownConn.cpp", "platform/Log.h", false, "is platform"},
      {"n4sdk/src/Link.cpp", "QString", true, "is QtCore; n4sdk may use no Qt"},
      {"sysprim/os/CThread.cpp", "qglobal.h", true, "is QtCore"},
      {"bench/grabkit_get.cpp", "QtCore/QString", true, "is QtCore"},
      {"lx_common_z/src/LxCommonZ.cpp", "unistd.h", true, ""},
      {"grabkit/src/HttpDownConn.cpp", "lx_common_z.h", false, ""},
      {"n4sdk/src/Link.cpp", "queue", true, ""},
      {"n4sdk/testserver/main.cpp", "ServerScript.h", false, ""},
      // net/ and software/: Qt without GUI, the layers below, no OS.
      {"net/ConnectMgr.cpp", "QString", true, ""},
      {"net/ConnectMgr.cpp", "QWidget", true, "is QtWidgets; net may use Qt without its GUI modules"},
      {"net/ConnectMgr.cpp", "QtWebKitWidgets/QWebView", true, "is QtWebKitWidgets"},
      {"software/CSoftwareMgr.cpp", "QGuiApplication", true, "is QtGui"},
      {"net/ConnectMgr.cpp", "software/CSoftwareMgr.h", false, ""},
      {"net/ConnectMgr.cpp", "app/Mainwin.h", false, "is gui, which net does not stand on"},
      {"net/ConnectMgr.cpp", "../app/Mainwin.h", false, "is gui"},
      {"net/ConnectMgr.cpp", "ui_Mainwin.h", false, "is gui"},
      {"software/CSoftwareMgr.cpp", "net/qvx.h", false, "is net"},
      {"net/ConnectMgr.cpp", "sys/socket.h", true, "is an OS interface"},
      {"software/CSoftwareMgr.cpp", "n4sdk/n4config.h", false, ""},
      // The platform layer: the OS and Qt's non-GUI modules, nothing above it.
      {"platform/MessageWindow.cpp", "QLocalServer", true, ""},
      {"platform/Log.cpp", "unistd.h", true, ""},
      {"platform/Log.cpp", "software/SoftwareInfo.h", false, "is software"},
      {"platform/Log.cpp", "QWidget", true, "is QtWidgets"},
      {"platform/Log.cpp", "QDesktopServices", true, "is QtGui; platform may use Qt without its GUI modules"},
      // Starting programs: the desktop's opener (Qt Gui), no widgets; the program
      // reaches it through the platform layer's interface.
      {"platform/SystemLauncher.cpp", "QDesktopServices", true, ""},
      {"platform/SystemLauncher.cpp", "QWidget", true, "is QtWidgets; launcher may use Qt up to QtGui"},
      {"software/grabkitMgrInstall.cpp", "platform/Launcher.h", false, ""},
      {"software/grabkitMgrInstall.cpp", "platform/SystemLauncher.h", false, "is launcher, which software does not stand on"},
      {"app/DownloadManagerSetup.cpp", "platform/SystemLauncher.h", false, ""},
      // The windows beside net/ and the platform layer: all of Qt.
      {"net/notices/PushmsgMgr.cpp", "QDialog", true, ""},
      {"net/notices/pushmsgneedsetupnotice.cpp", "ui_pushmsgneedsetupnotice.h", false, ""},
      {"net/notices/PushmsgMgr.cpp", "platform/window/WindowRoutines.h", false, ""},
      {"net/notices/PushmsgMgr.cpp", "app/Mainwin.h", false, "is gui, which notices does not stand on"},
      {"net/ConnectMgr.cpp", "net/notices/PushmsgMgr.h", false, "is notices, which net does not stand on"},
      {"platform/window/WindowRoutines.cpp", "QWidget", true, ""},
      {"platform/Log.cpp", "platform/window/WindowRoutines.h", false, "is window"},
      {"software/CSoftwareMgr.cpp", "platform/window/ScreenArea.h", false, "is window"},
      // The program's layers.
      {"app/CConfigManager.cpp", "app/webtabs/SitePageInfo.h", false, "is webtabs, which config does not stand on"},
      {"app/CCommTools.cpp", "QFile", true, ""},
      {"app/StockCodes.cpp", "QScreen", true, "is QtGui"},
      {"app/webtabs/TabPages.cpp", "app/StockCodes.h", false, ""},
      {"app/webtabs/FirmSites.cpp", "software/grabkitMgr.h", false, ""},
      {"app/webtabs/TabPages.cpp", "app/Mainwin.h", false, "is gui, which webtabs does not stand on"},
      {"app/webtabs/TabPages.cpp", "app/LXJsToCpp.h", false, "is gui"},
      {"app/webtabs/TabPages.cpp", "net/ConnectMgr.h", false, "is net"},
      {"app/webtabs/TabPages.cpp", "QWebFrame", true, ""},
      {"app/Mainwin.cpp", "app/webtabs/TabPages.h", false, ""},
      {"app/main.cpp", "resources/SkinResources.h", false, ""},
      {"app/Mainwin.cpp", "unistd.h", true, "is an OS interface"},
      {"resources/SkinResources.cpp", "app/Mainwin.h", false, "is gui"},
      // Nothing of the program reaches into the tests.
      {"app/main.cpp", "tests/support/qt/WaitUntil.h", false, "outside every part"},
      // The updater: the pack's file list and the platform layer, nothing else of the
      // program, and the program nothing of it.
      {"updater/UpdatePlan.cpp", "software/UpdaterXml.h", false, ""},
      {"updater/FileReplacement.cpp", "unistd.h", true, ""},
      {"updater/UpdateJob.cpp", "software/CSoftwareMgr.h", false, "is software, which updater does not stand on"},
      {"updater/main.cpp", "QWidget", true, "is QtWidgets"},
      {"app/Mainwin.cpp", "updater/UpdateJob.h", false, "is updater, which gui does not stand on"},
      {"software/UpdaterXml.cpp", "software/SoftwareInfo.h", false, "is software, which file_list does not stand on"},
      {"software/grabkitMgrFileList.cpp", "software/UpdaterXml.h", false, ""},
      {"tools/make.cpp", "QString", true, "belongs to no part"},
  };
  for (const auto& c : cases) {
    const std::string verdict = TheRules().Judge(c.file, {c.include, c.angle, 1});
    if (*c.refusal == '\0') {
      EXPECT_EQ(verdict, "") << c.file << " including " << c.include;
    } else {
      EXPECT_NE(verdict.find(c.refusal), std::string::npos)
          << c.file << " including " << c.include << ": \"" << verdict << "\"";
    }
  }
}

// Every source file of the tree's code folders; `unowned` gets those of folders
// that no part of the rules covers.
std::vector<std::string> SourceFiles(std::vector<std::string>* unowned) {
  static const std::set<std::string> kNotCode = {"tests", "demo", "deps", "cmake"};
  static const std::set<std::string> kSuffixes = {".h", ".hpp", ".c", ".cc", ".cpp", ".inl"};
  const fs::path root(QUILLON_SOURCE_DIR);
  std::vector<std::string> files;
  for (const fs::directory_entry& top : fs::directory_iterator(root)) {
    const std::string name = top.path().filename().string();
    if (!top.is_directory() || name[0] == '.' || name.rfind("build", 0) == 0 || kNotCode.count(name)) continue;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top.path())) {
      if (!entry.is_regular_file() || !kSuffixes.count(entry.path().extension().string())) continue;
      const std::string file = entry.path().lexically_relative(root).generic_string();
      (TheRules().PartOf(file).empty() ? *unowned : files).push_back(file);
    }
  }
  return files;
}

TEST(Layers, NoIncludeCrossesTheLayers) {
  std::vector<std::string> unowned;
  const std::vector<std::string> files = SourceFiles(&unowned);
  for (const std::string& file : unowned) ADD_FAILURE() << file << ": its folder needs a part in LayerRules";
  // A walk that found (almost) nothing would pass for the wrong reason.
  ASSERT_GT(files.size(), 200u);
  std::set<std::string> parts;
  for (const std::string& file : files) {
    parts.insert(TheRules().PartOf(file));
    const fs::path path = fs::path(QUILLON_SOURCE_DIR) / file;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    for (const layers::Include& include : layers::IncludesOf(text.str())) {
      const std::string verdict = TheRules().Judge(file, include);
      if (!verdict.empty()) ADD_FAILURE_AT(path.c_str(), include.line) << verdict;
    }
  }
  EXPECT_EQ(parts.size(), 18u) << "every part has files";
}

}  // namespace
