/*
 * Tests CConfigManager against a throwaway program folder that holds the decompressor library. The
 * manager reads two plain INI files and three gzip-packed ones under conf/ when it is constructed,
 * so each test lays out files first and builds its manager afterwards. It logs one line for each
 * file it cannot read. It also seals the proxy password with a key file, whose path
 * QUILLON_KEY_FILE gives.
 */
#include "app/CCommTools.h"
#include "app/CConfigManager.h"
#include "n4sdk/n4config.h"
#include "platform/Gbk.h"
#include "LogCapture.h"
#include "TestProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>


#include <sys/stat.h>

namespace {

// These are the contents of the three packed files. writePacked stores them compressed under the
// .rar names that the manager looks up.
const QByteArray kSiteInfo = "[siteinfo]\nservercount=2\nserver1=127.0.0.1:9001\nserver2=127.0.0.1:9002\n";
const QByteArray kSoftwareInfo = "[softwareinfo]\nSOFTWAREID_QUIL=1000\nSOFTWAREID_KA=11\nSOFTWAREID_KF=16\n";
const QByteArray kPageUrlInfo =
    "[sitepageinfo]\nwebsite_default=http://127.0.0.1:8080\nwebsite_count=1\nwebsite_1=127.0.0.1:8080\n"
    "PAGE_INDEX=/index.html\n";

// Gives a marker string instead of failing when no store came back, so a missing store fails the
// comparison rather than crashing the test.
QString text(N4Config* store, const char* section, const char* key) {
  return store ? QString::fromUtf8(store->GetString(section, key, "")) : QStringLiteral("<no store>");
}

class ConfigManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Packed files can be read only while this library sits in the program folder. One test
    // removes it to see what is lost.
    ASSERT_TRUE(folder.copyFromBuild(QStringLiteral("liblx_common_z.so")));
    // The key path points into a fresh temporary folder, so each test starts with no key file from
    // an earlier test.
    qputenv("QUILLON_KEY_FILE", (keyDir.path() + QStringLiteral("/quillon/key")).toUtf8());
  }
  // The variable is removed so that it does not outlive this fixture's temporary folder.
  void TearDown() override { qunsetenv("QUILLON_KEY_FILE"); }

  // Writes all five files in readable form. The damage test calls it once per case to reset the
  // folder before it spoils one file.
  void layOutAllFiles() {
    ASSERT_TRUE(folder.write(QStringLiteral("conf/connectinfo.ini"),
                             "[proxy]\nproxy_type=socks5\nip=127.0.0.1\nport=1080\nuser_name=bob\n"));
    ASSERT_TRUE(folder.writePacked(QStringLiteral("conf/siteinfo.ini.rar"), kSiteInfo));
    ASSERT_TRUE(folder.writePacked(QStringLiteral("conf/softwareinfo.ini.rar"), kSoftwareInfo));
    ASSERT_TRUE(folder.writePacked(QStringLiteral("conf/pageurlinfo.ini.rar"), kPageUrlInfo));
    ASSERT_TRUE(folder.write(QStringLiteral("conf/codesconfig.ini"), "[zixuninfo]\ncodes=600000,000001\n"));
  }

  TestProgramFolder folder;
  QTemporaryDir keyDir;
};

TEST_F(ConfigManagerTest, LoadsAllFiveFilesAndLeavesNoUnpackedCopy) {
  layOutAllFiles();
  CConfigManager manager;

  EXPECT_EQ(text(manager.GetConfig("connectinfo.ini"), "proxy", "proxy_type"), "socks5");
  EXPECT_EQ(text(manager.GetConfig("connectinfo.ini"), "proxy", "port"), "1080");
  N4Config* site = manager.GetConfig("siteinfo.ini.rar");
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->GetInt("siteinfo", "servercount", 0), 2);
  EXPECT_EQ(text(site, "siteinfo", "server2"), "127.0.0.1:9002");
  EXPECT_EQ(text(manager.GetConfig("softwareinfo.ini.rar"), "softwareinfo", "SOFTWAREID_KF"), "16");
  EXPECT_EQ(text(manager.GetConfig("pageurlinfo.ini.rar"), "sitepageinfo", "website_default"),
            "http://127.0.0.1:8080");
  EXPECT_EQ(text(manager.GetConfig("codesconfig.ini"), "zixuninfo", "codes"), "600000,000001");

  // None of the three packs may leave a plain .ini copy beside it in conf/ once loading is done.
  for (const char* unpacked : {"conf/siteinfo.ini", "conf/softwareinfo.ini", "conf/pageurlinfo.ini"}) {
    EXPECT_FALSE(folder.exists(QLatin1String(unpacked))) << unpacked;
  }
}

TEST_F(ConfigManagerTest, MissingOrBadFilesLeaveEmptyStores) {
  // No siteinfo pack but a stale unpacked copy; a damaged software pack; no plain files.
  ASSERT_TRUE(folder.write(QStringLiteral("conf/siteinfo.ini"), kSiteInfo));
  // These bytes are not gzip, so the pack exists but cannot be unpacked.
  ASSERT_TRUE(folder.write(QStringLiteral("conf/softwareinfo.ini.rar"), "not a gzip stream"));
  CConfigManager manager;

  for (const char* name : {"connectinfo.ini", "siteinfo.ini.rar", "softwareinfo.ini.rar", "pageurlinfo.ini.rar",
                           "codesconfig.ini"}) {
    // Every known name still gets a store even when its file is missing or bad, so callers can
    // read it without a null check.
    EXPECT_NE(manager.GetConfig(QLatin1String(name)), nullptr) << name;
  }
  EXPECT_EQ(manager.GetConfig("siteinfo.ini.rar")->GetInt("siteinfo", "servercount", 0), 0);
  EXPECT_EQ(text(manager.GetConfig("softwareinfo.ini.rar"), "softwareinfo", "SOFTWAREID_KA"), "");
  // A stale plain siteinfo.ini without its pack is not read, and it is removed. Its store stays
  // empty even though the plain copy held two servers.
  EXPECT_FALSE(folder.exists(QStringLiteral("conf/siteinfo.ini")));
  EXPECT_FALSE(folder.exists(QStringLiteral("conf/softwareinfo.ini")));
}

// Of the five files laid out by layOutAllFiles, how many the manager read.
int loadedFiles(CConfigManager& manager) {
  // Each comparison counts as 1 when that file's sample key holds the value layOutAllFiles wrote.
  // A healthy layout gives 5, and one damaged file gives 4.
  return (text(manager.GetConfig("connectinfo.ini"), "proxy", "proxy_type") == "socks5") +
         (text(manager.GetConfig("siteinfo.ini.rar"), "siteinfo", "servercount") == "2") +
         (text(manager.GetConfig("softwareinfo.ini.rar"), "softwareinfo", "SOFTWAREID_KF") == "16") +
         (text(manager.GetConfig("pageurlinfo.ini.rar"), "sitepageinfo", "PAGE_INDEX") == "/index.html") +
         (text(manager.GetConfig("codesconfig.ini"), "zixuninfo", "codes") == "600000,000001");
}

// Bytes that are neither a gzip stream nor INI text, the same on every run.
QByteArray randomBytes() { return QByteArray::fromStdString(testfiles::random_bytes(600, 51)); }

// The manager's log lines about its files.
QStringList fileLines(const LogCapture& log) {
  // Only lines with the prefix the manager writes before each file's reason are counted, so
  // unrelated log lines do not affect the count.
  return log.Lines().filter(QStringLiteral("[Quillon自身相关]配置文件"));
}

TEST_F(ConfigManagerTest, EachFileThatCannotBeReadIsNamedOnceAndTheOthersLoad) {
  // The five kinds of damage are: removed; cut to 12 bytes; overwritten by random bytes; random
  // bytes packed properly, so they unpack but are not INI; and a section whose name is blank.
  enum class Damage { Missing, CutShort, RandomBytes, PackedRandomBytes, NamelessSection };
  const struct {
    const char* file;
    Damage damage;
    // This is the reason text the single log line must contain: one for a missing file, one with
    // an error code for a pack that will not unpack, and one for bytes that are read but do not
    // parse.
    const char* why;
  } cases[] = {
      {"connectinfo.ini", Damage::Missing, "不存在"},
      {"connectinfo.ini", Damage::RandomBytes, "无法解析"},
      {"connectinfo.ini", Damage::NamelessSection, "无法解析"},
      {"codesconfig.ini", Damage::Missing, "不存在"},
      {"codesconfig.ini", Damage::RandomBytes, "无法解析"},
      {"siteinfo.ini.rar", Damage::Missing, "不存在"},
      {"siteinfo.ini.rar", Damage::CutShort, "无法解压(错误码:"},
      {"siteinfo.ini.rar", Damage::RandomBytes, "无法解压(错误码:"},
      {"siteinfo.ini.rar", Damage::PackedRandomBytes, "无法解析"},
      {"softwareinfo.ini.rar", Damage::Missing, "不存在"},
      {"softwareinfo.ini.rar", Damage::CutShort, "无法解压(错误码:"},
      {"softwareinfo.ini.rar", Damage::RandomBytes, "无法解压(错误码:"},
      {"softwareinfo.ini.rar", Damage::PackedRandomBytes, "无法解析"},
      {"pageurlinfo.ini.rar", Damage::Missing, "不存在"},
      {"pageurlinfo.ini.rar", Damage::CutShort, "无法解压(错误码:"},
      {"pageurlinfo.ini.rar", Damage::RandomBytes, "无法解压(错误码:"},
      {"pageurlinfo.ini.rar", Damage::PackedRandomBytes, "无法解析"},
  };
  for (const auto& c : cases) {
    const QString file = QStringLiteral("conf/") + QLatin1String(c.file);
    // The trace names the file and the damage number, since otherwise one case's failure looks
    // like any other.
    SCOPED_TRACE(file.toStdString() + " " + std::to_string(static_cast<int>(c.damage)));
    // All five files are restored each time, so exactly one file is damaged in each case.
    layOutAllFiles();
    switch (c.damage) {
      case Damage::Missing:
        ASSERT_TRUE(QFile::remove(folder.path(file)));
        break;
      case Damage::CutShort:
        // Only the first 12 bytes are kept, so the pack exists but its stream is cut short.
        ASSERT_TRUE(QFile::resize(folder.path(file), 12));
        break;
      case Damage::RandomBytes:
        ASSERT_TRUE(folder.write(file, randomBytes()));
        break;
      case Damage::PackedRandomBytes:
        ASSERT_TRUE(folder.writePacked(file, randomBytes()));
        break;
      case Damage::NamelessSection:
        ASSERT_TRUE(folder.write(file, "[ ]\nproxy_type=socks5\n"));
        break;
    }
    // The capture starts just before the manager is built, so only lines from its constructor are
    // seen.
    const LogCapture log;
    CConfigManager manager;
    const QStringList lines = fileLines(log);
    // Exactly one line is allowed: naming the damaged file twice, or naming a healthy file, fails
    // here.
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    // The line must end with ": " followed by the full path of the damaged file.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(": ") + folder.path(file))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("[Quillon自身相关]配置文件") + QString::fromUtf8(c.why)))
        << lines[0].toStdString();
    // The other four files still load despite the damaged one.
    EXPECT_EQ(loadedFiles(manager), 4);
  }
}

TEST_F(ConfigManagerTest, WithoutTheConfFolderEachFileIsNamedOnce) {
  // With conf/ gone every file is missing. That gives five lines, one for each name, each with the
  // missing reason and the full path.
  ASSERT_TRUE(QDir(folder.path(QStringLiteral("conf"))).removeRecursively());
  const LogCapture log;
  CConfigManager manager;
  const QStringList lines = fileLines(log);
  ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
  for (const char* name : {"connectinfo.ini", "siteinfo.ini.rar", "softwareinfo.ini.rar", "pageurlinfo.ini.rar",
                           "codesconfig.ini"}) {
    EXPECT_EQ(lines.filter(QStringLiteral("配置文件不存在: ") + folder.path(QStringLiteral("conf/") + name)).size(), 1)
        << name;
  }
}

// Files that load, one that begins with a byte-order mark, and a blank one, which is
// empty rather than damaged, say nothing.
TEST_F(ConfigManagerTest, FilesThatLoadAreNotLogged) {
  layOutAllFiles();
  // A file holding only a newline is blank. It loads as an empty store and is not reported.
  ASSERT_TRUE(folder.write(QStringLiteral("conf/codesconfig.ini"), "\n"));
  const QString connectInfo = QStringLiteral("conf/connectinfo.ini");
  QFile file(folder.path(connectInfo));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The file is rewritten with a UTF-8 byte-order mark in front. It must still parse, giving
  // socks5 below, and it must not be logged.
  ASSERT_TRUE(folder.write(connectInfo, "\xEF\xBB\xBF" + file.readAll()));
  const LogCapture log;
  CConfigManager manager;
  EXPECT_EQ(fileLines(log), QStringList());
  EXPECT_EQ(text(manager.GetConfig("connectinfo.ini"), "proxy", "proxy_type"), "socks5");
}

TEST_F(ConfigManagerTest, WithoutTheDecompressorOnlyPlainFilesLoad) {
  layOutAllFiles();
  // Without the library the packs cannot be read, so their stores are empty. The plain file still
  // loads, and the pack is left on disk untouched.
  ASSERT_TRUE(QFile::remove(folder.path(QStringLiteral("liblx_common_z.so"))));
  CConfigManager manager;

  EXPECT_EQ(text(manager.GetConfig("connectinfo.ini"), "proxy", "ip"), "127.0.0.1");
  EXPECT_EQ(manager.GetConfig("siteinfo.ini.rar")->GetInt("siteinfo", "servercount", 0), 0);
  EXPECT_EQ(text(manager.GetConfig("pageurlinfo.ini.rar"), "sitepageinfo", "PAGE_INDEX"), "");
  EXPECT_TRUE(folder.exists(QStringLiteral("conf/siteinfo.ini.rar")));
}

TEST_F(ConfigManagerTest, GetConfigMatchesExactNamesOnly) {
  CConfigManager manager;
  // Lookup is by exact, case-sensitive name. A pack's unpacked name does not match, and neither
  // does an empty name. GetConfFilePath joins conf/ under the folder with the name.
  EXPECT_EQ(manager.GetConfig("CodesConfig.ini"), nullptr);
  EXPECT_EQ(manager.GetConfig("siteinfo.ini"), nullptr);
  EXPECT_EQ(manager.GetConfig(""), nullptr);
  EXPECT_EQ(CConfigManager::GetConfFilePath("codesconfig.ini"), folder.path(QStringLiteral("conf/codesconfig.ini")));
}

TEST_F(ConfigManagerTest, AppPathKinds) {
  const QString root = folder.path();
  const struct {
    int kind;
    QString expected;
  } cases[] = {{0, root + "conf/"}, {1, root + "download"}, {2, root + "css/"}, {3, root}, {4, ""}, {-1, ""}};
  for (const auto& c : cases) EXPECT_EQ(CCommTools::GetAppPath(c.kind), c.expected) << c.kind;
}

TEST_F(ConfigManagerTest, ProxyPasswordIsStoredSealedAndReadsBack) {
  layOutAllFiles();
  CConfigManager manager;
  N4Config* connect = manager.GetConfig("connectinfo.ini");
  const QString password = QStringLiteral("s3cret-密码");

  // The password is set and saved to disk. The file must then hold neither its UTF-8 nor its GBK
  // bytes, only a value that starts with dp1:.
  ASSERT_TRUE(CConfigManager::SetProxyPassword(connect, password));
  ASSERT_EQ(connect->Save(CConfigManager::GetConfFilePath("connectinfo.ini").toUtf8().constData()), 0);

  QFile saved(CConfigManager::GetConfFilePath("connectinfo.ini"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QByteArray onDisk = saved.readAll();
  EXPECT_FALSE(onDisk.contains("s3cret")) << onDisk.constData();
  EXPECT_FALSE(onDisk.contains(quillon::toGbk(password)));
  EXPECT_TRUE(onDisk.contains("password=dp1:"));

  // A fresh manager reads the file from disk again, so the round trip goes through the sealed
  // value that was saved.
  CConfigManager reloaded;
  EXPECT_EQ(CConfigManager::GetProxyPassword(reloaded.GetConfig("connectinfo.ini")), password);

  struct stat st {};
  // The key file must exist after sealing and have mode 0600, meaning read and write for its owner
  // only.
  ASSERT_EQ(::stat(qgetenv("QUILLON_KEY_FILE").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConfigManagerTest, ProxyPasswordValues) {
  CConfigManager manager;
  N4Config* connect = manager.GetConfig("connectinfo.ini");
  ASSERT_TRUE(CConfigManager::SetProxyPassword(connect, QStringLiteral("x")));
  const QByteArray sealed(connect->GetString("proxy", "password", ""));
  QByteArray flipped = sealed;
  // The character three from the end is changed between 'A' and 'B', so the value always differs
  // while keeping its dp1: prefix. Reading it must then give an empty password.
  flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';

  const struct {
    QByteArray stored;
    QString expected;
  } cases[] = {
      {"", ""},                           // no password
      {"legacy-plain", "legacy-plain"},   // written before protection
      {quillon::toGbk(QStringLiteral("旧密码")), QStringLiteral("旧密码")},
      {flipped, ""},                      // damaged: absent
      {"dp1:%%%not-base64", ""},
      {"dp1:", ""},
  };
  // Values without the dp1: prefix come back as stored, and GBK bytes are read back as text. A
  // prefixed value that does not decode or verify reads as empty, as does "dp1:" alone.
  for (const auto& c : cases) {
    ASSERT_EQ(connect->SetString("proxy", "password", c.stored.constData()), 0);
    EXPECT_EQ(CConfigManager::GetProxyPassword(connect), c.expected) << c.stored.constData();
  }

  // An empty password stores an empty value rather than removing the key, which is why the '?'
  // default does not come back.
  ASSERT_TRUE(CConfigManager::SetProxyPassword(connect, QString()));
  EXPECT_STREQ(connect->GetString("proxy", "password", "?"), "");
}

TEST_F(ConfigManagerTest, KeyFileOthersCanReadIsRefused) {
  CConfigManager manager;
  N4Config* connect = manager.GetConfig("connectinfo.ini");
  ASSERT_TRUE(CConfigManager::SetProxyPassword(connect, QStringLiteral("x")));
  // Once the key file is readable by group and others, sealing and unsealing both refuse. The
  // getter gives an empty string and the setter gives false.
  ASSERT_EQ(::chmod(qgetenv("QUILLON_KEY_FILE").constData(), 0644), 0);
  EXPECT_EQ(CConfigManager::GetProxyPassword(connect), QString());
  EXPECT_FALSE(CConfigManager::SetProxyPassword(connect, QStringLiteral("y")));
}

}  // namespace
