// The pack addresses of the software list and the folders they give below the
// download root.
#include "software/DownloadPaths.h"
#include "software/grabkitMgr.h"

#include <QStringList>

#include <gtest/gtest.h>

#include "QStringPrinter.h"

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

QStringList Entries(const QString& list) {
  QStringList out;
  for (const ServerEntry& e : ParseDownPathList(list)) out << e.host + QLatin1Char('|') + e.port + QLatin1Char('|') + e.path;
  return out;
}

TEST(ParseDownPathList, AddressSpellings) {
  const struct {
    const char* list;
    QStringList entries;  // host|port|path
  } cases[] = {
      {"http://srv1:8080/pack/a/||HTTP://srv2/pack/a/", {"srv1|8080|/pack/a/", "srv2|80|/pack/a/"}},
      {"srv3", {"srv3|80|srv3"}},
      {"srv4:8080", {}},                       // a port without a path
      {":8080/pack/", {}},                     // no host
      {"Http://srv5/pack/", {}},               // only two spellings of the scheme go
      {"||srv6/pack/||", {"srv6|80|/pack/"}},  // empty items skipped
      {"", {}},
      {"||||", {}},
      {"/pack/", {"|80|/pack/"}},                       // no host before the path
      {"srv7:/pack/", {}},                              // nothing between ':' and '/'
      {"srv8:abc/p", {"srv8|abc|/p"}},                  // the port is not checked here
      {"srv9:80/a:b/", {"srv9|80|/a:b/"}},              // the first ':' counts
      {"srvA/phttp://x/", {"srvA|80|/px/"}},            // removed wherever it stands
      {"127.0.0.1:8080/packs/1001/full", {"127.0.0.1|8080|/packs/1001/full"}},
      {"a/x||b:81/y||c", {"a|80|/x", "b|81|/y", "c|80|c"}},
      {"a/x|b/y", {"a|80|/x|b/y"}},  // a single bar separates nothing
      {"|||a/x", {"|a|80|/x"}},      // the first two bars separate
      // Each spelling goes once, left to right, "http://" first: what is left
      // where one stood is not looked at again.
      {"x/HThttp://TP://y", {"x|80|/y"}},
      {"x/hthttp://tp://y", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Entries(U(c.list)), c.entries) << c.list;
}

// A list of very many parts: every entry, in order, and the first one alone.
TEST(ParseDownPathList, ALongListGivesEveryEntry) {
  constexpr int kParts = 300000;
  QString list = QStringLiteral("srv0:81/first/");
  QStringList expected{"srv0|81|/first/"};
  for (int part = 1; part < kParts; ++part) {
    list += QLatin1String("||");
    if (part % 1000 == 0) {
      list += QStringLiteral("http://srv%1/p/").arg(part);
      expected << QStringLiteral("srv%1|80|/p/").arg(part);
    } else if (part % 7 == 0) {
      list += QLatin1String("srv:80");  // gives no entry
    }
  }
  EXPECT_EQ(Entries(list), expected);
  const std::optional<ServerEntry> first = FirstDownPath(QLatin1String("srv4:8080||") + list);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->host + first->port + first->path, U("srv081/first/"));
  EXPECT_FALSE(FirstDownPath(QLatin1String("srv4:8080||||")).has_value());
}

TEST(ParseDownPathList, ServerPathIsTheFirstAddressPath) {
  EXPECT_EQ(CGrabkitMgr::GetServerPath(U("http://srv1:8080/pack/a/||srv2/other/")), U("/pack/a/"));
  EXPECT_EQ(CGrabkitMgr::GetServerPath(U("srv4:8080||srv2/pack/")), U("/pack/"));
  EXPECT_EQ(CGrabkitMgr::GetServerPath(U("srv4:8080")), QString());
}

TEST(LocalFolder, StaysBelowTheRoot) {
  const struct {
    const char* path;
    const char* folder;  // nullptr: refused
  } cases[] = {
      {"/pack/a/", "pack/a/"},
      {"/pack/a", "pack/a/"},
      {"pack", "pack/"},
      {"", ""},
      {"/", ""},
      {"\\bin\\", "bin/"},
      {"//pack//a\\\\b/", "pack/a/b/"},
      {"./x/", "./x/"},
      {"行情/数据", "行情/数据/"},
      {"a..b/..c/", "a..b/..c/"},
      {"..", nullptr},
      {"/pack/../../etc/", nullptr},
      {"\\..\\x", nullptr},
      {"a/..", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<QString> folder = LocalFolder(U(c.path));
    if (c.folder) {
      EXPECT_EQ(folder, std::optional<QString>(U(c.folder))) << c.path;
    } else {
      EXPECT_FALSE(folder.has_value()) << c.path;
    }
  }
  EXPECT_EQ(LocalFolder(FirstDownPath(U("http://srv:81/packs/1001/full/||srv2/x/"))->path), U("packs/1001/full/"));
  EXPECT_FALSE(LocalFolder(FirstDownPath(U("srv/../up/"))->path).has_value());
}

TEST(LocalFolder, FileNamesNameAFileInsideTheFolder) {
  for (const char* name : {"a.dll", "Updater.xml", "说明.txt", "bin/a", "bin\\a", "..a", "a..", ".profile"})
    EXPECT_TRUE(IsLocalFileName(U(name))) << name;
  for (const char* name : {"", "/etc/passwd", "\\x", "../x", "a/../../x", "..\\x", "..", "a/", "a\\", ".", "a/."})
    EXPECT_FALSE(IsLocalFileName(U(name))) << name;
}

}  // namespace
