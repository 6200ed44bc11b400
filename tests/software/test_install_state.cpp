/*
 * Checks how CSoftwareMgr reads a client's install state from a file-backed registry folder and a
 * packed version file beside the client. Each row lays out an uninstall entry written in GBK, a
 * client folder, an optional program file and an optional version pack under a base folder of its
 * own. The four query methods are then compared with the row, and so is the record that
 * AddOrUpdateSoftware stores. SetUp makes TMPDIR name a plain file and points QUILLON_RUNTIME_DIR
 * at the test's "run" folder, so the unpacked copy can only go to the runtime folder, which every
 * test then expects to be empty.
 */
#include "platform/DecompressorLibrary.h"
#include "platform/Gbk.h"
#include "software/CSoftwareMgr.h"
#include "TestProgramFolder.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Compared by pointer in layOut, not by text, so a row must use this constant itself to get a
// version file that is not a pack.
const char* const kDamaged = "<damaged>";
// Appended to each row's base and then "<subKey>.ini"; since the manager's registry root is base +
// "registry", this puts the entry under the Uninstall key of that root.
const QString kUninstall = QStringLiteral("registry/HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall/");
// The version every GetSoftwareState call is measured against: rows reading "2.0.0" expect LATEST,
// while "1.9.9", "1.5.0" and "" expect NEED_UPDATE.
const QString kNewest = QStringLiteral("2.0.0");

// One client as an installer would leave it. In the texts "%1" stands for the
// client's folder, without its trailing '/'.
struct Row {
  const char* what;
  QString entry;            // the uninstall entry's file, written in GBK; null: no entry
  const char* versionFile;  // "VerForQuillon.rar" unpacked; null: none; kDamaged: not a pack
  QString location;         // expected GetInstallLocation
  bool found;               // expected GetInstalledFile: the folder + '/' + exeName, else ""
  QString version;          // expected GetInstalledVersion
  int state;                // expected GetSoftwareState against kNewest
  // Relative to the row's base; the default holds a space, so the substituted paths must survive
  // one.
  QString folder = QStringLiteral("opt/my client");
  // When true, layOut writes the file "client" and also makes a "bin" folder, which the row whose
  // program name is "bin" relies on.
  bool programFile = true;
  QString subKey = QStringLiteral("TradeClient");
  // The default matches the file layOut writes, so a row finds the program unless it changes this
  // or programFile.
  QString exeName = QStringLiteral("client");
};

// Appended after "%1/", this makes InstallLocation longer than 260 units whatever the client path
// is, so that row must fall back to its UninstallString.
const QString kLongTail(300, QLatin1Char('x'));

// The trailing fields, when given, override folder, programFile, subKey and exeName in that order.
// The "bare UninstallString" row uses a folder without a space, because an unquoted command has
// nothing to keep a space in the path.
const Row kRows[] = {
    {"InstallLocation with its '/'", "[values]\nInstallLocation=%1/\nDisplayVersion=2.0.0\n", nullptr, "%1/", true,
     "2.0.0", SOFT_STATE_LATEST},
    {"older DisplayVersion", "[values]\nInstallLocation=%1/\nDisplayVersion=1.9.9\n", nullptr, "%1/", true, "1.9.9",
     SOFT_STATE_NEED_UPDATE},
    {"InstallLocation without its '/' runs into the file name", "[values]\nInstallLocation=%1\nDisplayVersion=2.0.0\n",
     nullptr, "%1", false, "2.0.0", SOFT_STATE_NOT_INSTALLED},
    {"an empty InstallLocation stands, no UninstallString fallback",
     "[values]\nInstallLocation=\nUninstallString=%1/uninstall.sh\n", "[section]\nversion=2.0.0\n", "", false, "",
     SOFT_STATE_NOT_INSTALLED},
    {"quoted UninstallString with arguments", "[values]\nUninstallString=\"%1/uninstall.sh\" --quiet\nDisplayVersion=2.0.0\n",
     nullptr, "%1/", true, "2.0.0", SOFT_STATE_LATEST},
    {"bare UninstallString", "[values]\nUninstallString=%1/uninstall --quiet\nDisplayVersion=2.0.0\n", nullptr, "%1/",
     true, "2.0.0", SOFT_STATE_LATEST, QStringLiteral("opt/client")},
    {"UninstallString without a folder", "[values]\nUninstallString=uninstall.sh --quiet\nDisplayVersion=2.0.0\n",
     nullptr, "", false, "2.0.0", SOFT_STATE_NOT_INSTALLED},
    {"neither InstallLocation nor UninstallString", "[values]\nDisplayVersion=2.0.0\n", nullptr, "", false, "2.0.0",
     SOFT_STATE_NOT_INSTALLED},
    {"InstallLocation of 260 units or more reads as absent",
     "[values]\nInstallLocation=%1/" + kLongTail + "\nUninstallString=\"%1/uninstall.sh\"\nDisplayVersion=2.0.0\n",
     nullptr, "%1/", true, "2.0.0", SOFT_STATE_LATEST},
    {"DisplayVersion of 260 units or more reads as absent",
     "[values]\nInstallLocation=%1/\nDisplayVersion=" + QString(260, QLatin1Char('9')) + "\n",
     "[section]\nversion=2.0.0\n", "%1/", true, "2.0.0", SOFT_STATE_LATEST},
    {"an empty DisplayVersion stands, the version file is not read", "[values]\nInstallLocation=%1/\nDisplayVersion=\n",
     "[section]\nversion=2.0.0\n", "%1/", true, "", SOFT_STATE_NEED_UPDATE},
    {"the version file in place of DisplayVersion", "[values]\nInstallLocation=%1/\n", "[section]\nversion=1.5.0\n",
     "%1/", true, "1.5.0", SOFT_STATE_NEED_UPDATE},
    {"no version anywhere: needs the update for good", "[values]\nInstallLocation=%1/\n", nullptr, "%1/", true, "",
     SOFT_STATE_NEED_UPDATE},
    {"a version file without the version", "[values]\nInstallLocation=%1/\n", "[section]\nbuild=7\n", "%1/", true, "",
     SOFT_STATE_NEED_UPDATE},
    {"a damaged version file", "[values]\nInstallLocation=%1/\n", kDamaged, "%1/", true, "", SOFT_STATE_NEED_UPDATE},
    {"program file missing", "[values]\nInstallLocation=%1/\nDisplayVersion=2.0.0\n", nullptr, "%1/", false, "2.0.0",
     SOFT_STATE_NOT_INSTALLED, QStringLiteral("opt/my client"), false},
    {"no uninstall entry", QString(), "[section]\nversion=2.0.0\n", "", false, "", SOFT_STATE_NOT_INSTALLED},
    {"a sub-key that climbs out of the Uninstall folder", "[values]\nInstallLocation=%1/\nDisplayVersion=2.0.0\n",
     nullptr, "", false, "", SOFT_STATE_NOT_INSTALLED, QStringLiteral("opt/my client"), true,
     QStringLiteral("../TradeClient")},
    {"an empty program name finds nothing: the folder is no program",
     "[values]\nInstallLocation=%1/\nDisplayVersion=2.0.0\n", nullptr, "%1/", false, "2.0.0", SOFT_STATE_NOT_INSTALLED,
     QStringLiteral("opt/my client"), true, QStringLiteral("TradeClient"), QString()},
    {"a program name that names a folder finds nothing", "[values]\nInstallLocation=%1/\nDisplayVersion=2.0.0\n",
     nullptr, "%1/", false, "2.0.0", SOFT_STATE_NOT_INSTALLED, QStringLiteral("opt/my client"), true,
     QStringLiteral("TradeClient"), QStringLiteral("bin")},
    {"a program name that climbs out of the folder", "[values]\nInstallLocation=%1/\nDisplayVersion=2.0.0\n", nullptr,
     "%1/", false, "2.0.0", SOFT_STATE_NOT_INSTALLED, QStringLiteral("opt/my client"), true,
     QStringLiteral("TradeClient"), QStringLiteral("../my client/client")},
    {"a Chinese folder and version, GBK in the entry and the version file", "[values]\nInstallLocation=%1/\n",
     "[section]\nversion=2.0.0 正式版\n", "%1/", true, "2.0.0 正式版", SOFT_STATE_LATEST,
     QStringLiteral("opt/行情客户端")},
    {"a folder named like a pack", "[values]\nInstallLocation=%1/\n", "[section]\nversion=2.0.0\n", "%1/", true,
     "2.0.0", SOFT_STATE_LATEST, QStringLiteral("opt/rar.rar")},
};

// Hidden entries count too, and the list is sorted by name, so two listings compare equal only
// when the contents are the same.
QStringList entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The version files' unpacked copies go into the per-user runtime folder (one of the
// test's own) and do not stay; the shared temporary folder is not used at all (here
// TMPDIR names a file, where nothing can be made).
class InstallStateTest : public ::testing::Test {
 protected:
  // Runs before any manager exists, so every manager in the tests sees the changed environment.
  void SetUp() override {
    // A plain file named "tmp" makes TMPDIR point at something in which nothing can be created.
    ASSERT_TRUE(folder.write(QStringLiteral("tmp"), "not a folder"));
    // The old values are kept (first TMPDIR, then the runtime folder) so that TearDown can put
    // them back.
    saved = {qgetenv("TMPDIR"), qgetenv("QUILLON_RUNTIME_DIR")};
    qputenv("TMPDIR", folder.path(QStringLiteral("tmp")).toUtf8());
    qputenv("QUILLON_RUNTIME_DIR", run().toUtf8());
  }
  void TearDown() override {
    qputenv("TMPDIR", saved.first);
    qputenv("QUILLON_RUNTIME_DIR", saved.second);
  }

  QString run() const { return folder.path(QStringLiteral("run")); }

  // Lays the row out below `base` and returns the client folder's full path.
  QString layOut(const Row& row, const QString& base) {
    // An absolute path, which replaces every "%1" in the row's texts.
    const QString client = folder.path(base + row.folder);
    EXPECT_TRUE(QDir().mkpath(client));
    // Made even for rows without an entry, so "no uninstall entry" tests a missing file rather
    // than a missing key folder.
    EXPECT_TRUE(QDir().mkpath(folder.path(base + kUninstall)));
    if (!row.entry.isNull()) {
      // The client path is substituted before conversion to GBK, so a folder with Chinese
      // characters tests the manager's decoding of GBK.
      EXPECT_TRUE(folder.write(base + kUninstall + row.subKey + QStringLiteral(".ini"), quillon::toGbk(row.entry.arg(client))));
    }
    if (row.programFile) {
      EXPECT_TRUE(folder.write(base + row.folder + QStringLiteral("/client"), "#!/bin/sh\n"));
      EXPECT_TRUE(QDir().mkpath(client + QStringLiteral("/bin")));
    }
    // Lies inside the client folder itself, so the test after the queries can see whether anything
    // was unpacked there.
    const QString versionFile = base + row.folder + QStringLiteral("/VerForQuillon.rar");
    if (row.versionFile == kDamaged) {
      // Written as plain text, not packed, so unpacking must fail and the row expects an empty
      // version.
      EXPECT_TRUE(folder.write(versionFile, "[section]\nversion=2.0.0\n"));
    } else if (row.versionFile) {
      // The text is also packed as GBK, so the Chinese version string checks decoding after the
      // unpack.
      EXPECT_TRUE(folder.writePacked(versionFile, quillon::toGbk(QString::fromUtf8(row.versionFile))));
    }
    return client;
  }

  TestProgramFolder folder;
  std::pair<QByteArray, QByteArray> saved;
};

TEST_F(InstallStateTest, FromTheRegistryAndTheVersionFile) {
  int index = 0;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    // Each row gets its own base, e.g. "row3/", so no row sees another row's entries or files.
    const QString base = QStringLiteral("row%1/").arg(index++);
    const QString client = layOut(row, base);
    // Taken before the manager reads anything, for the check that no unpacked file is left beside
    // the version file.
    const QStringList clientFiles = entries(client);
    CSoftwareMgr manager(folder.path(base + QStringLiteral("registry")), QStringLiteral(QUILLON_BIN_DIR "/liblx_common_z.so"));

    // Holds the folder, a '/' and the program name only when the row expects the program to be
    // found; otherwise it is a null string.
    const QString installedFile = row.found ? client + QLatin1Char('/') + row.exeName : QString();
    // "%1/" turns into the client path plus "/", while "" stays "" because it contains no
    // placeholder.
    EXPECT_EQ(manager.GetInstallLocation(row.subKey), row.location.arg(client));
    EXPECT_EQ(manager.GetInstalledFile(row.subKey, row.exeName), installedFile);
    EXPECT_EQ(manager.GetInstalledVersion(row.subKey), row.version);
    EXPECT_EQ(manager.GetSoftwareState(row.subKey, row.exeName, kNewest), row.state);

    // A record carrying only the id, sub-key, program name and newest version; AddOrUpdateSoftware
    // must fill in the same results the separate getters gave.
    SoftwareInfo received;
    received.strSoftId = QStringLiteral("11");
    received.strRegeditPath = row.subKey;
    received.strExeName = row.exeName;
    received.strSoftVersion = kNewest;
    manager.AddOrUpdateSoftware(received);
    {
      // FindSoftware returns a pointer into the table, so it is read only while the table's lock
      // is held.
      std::lock_guard<std::recursive_mutex> lock(manager.GetTableLock());
      const SoftwareInfo* record = manager.FindSoftware(QStringLiteral("11"));
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->strInstalledVersion, row.version);
      EXPECT_EQ(record->nState, row.state);
      EXPECT_EQ(record->strInstalledExe, installedFile);
      // Unlike GetInstallLocation, the stored folder is empty when the program is missing:
      // "program file missing" expects location "%1/" here but "".
      EXPECT_EQ(record->strInstallDir, row.found ? client + QLatin1Char('/') : QString());
    }

    EXPECT_EQ(entries(client), clientFiles) << "nothing unpacked beside the version file";
    EXPECT_EQ(entries(run()), QStringList()) << "no unpacked copy left behind";
  }
}

TEST_F(InstallStateTest, TheVersionFileNeedsTheDecompressionHelper) {
  const Row row = {"version file only", "[values]\nInstallLocation=%1/\n", "[section]\nversion=2.0.0\n", "%1/", true,
                   "2.0.0", SOFT_STATE_LATEST};
  // An empty base puts the layout straight under the test folder, so the registry root is just
  // "registry".
  layOut(row, QString());
  const QString registry = folder.path(QStringLiteral("registry"));
  {
    // The program folder (TestProgramFolder's) holds no helper yet.
    CSoftwareMgr manager(registry, quillon::DecompressorLibrary::programFolderLibraryPath());
    // Without the helper the version is read as empty, not as an error, so the state falls to
    // NEED_UPDATE.
    EXPECT_EQ(manager.GetInstalledVersion(row.subKey), "");
    EXPECT_EQ(manager.GetSoftwareState(row.subKey, row.exeName, kNewest), SOFT_STATE_NEED_UPDATE);
  }
  ASSERT_TRUE(folder.copyFromBuild(QStringLiteral("liblx_common_z.so")));
  CSoftwareMgr manager(registry, quillon::DecompressorLibrary::programFolderLibraryPath());
  EXPECT_EQ(manager.GetInstalledVersion(row.subKey), "2.0.0");
  EXPECT_EQ(manager.GetSoftwareState(row.subKey, row.exeName, kNewest), SOFT_STATE_LATEST);
}

TEST_F(InstallStateTest, OneVersionFileReadOnSeveralThreadsAtOnce) {
  // The status poll and the middleware thread may look at the same client together;
  // each unpacks into a file of its own.
  const Row row = {"version file only", "[values]\nInstallLocation=%1/\n", "[section]\nversion=1.2.3\n", "%1/", true,
                   "1.2.3", SOFT_STATE_NEED_UPDATE};
  layOut(row, QString());
  CSoftwareMgr manager(folder.path(QStringLiteral("registry")), QStringLiteral(QUILLON_BIN_DIR "/liblx_common_z.so"));
  // Atomic because four threads raise it at once.
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  // Four threads each read 25 times, for 100 reads of the same version file; each one must return
  // "1.2.3".
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        if (manager.GetInstalledVersion(row.subKey) != QStringLiteral("1.2.3")) ++wrong;
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
  // After all the concurrent unpacks, not a single copy may remain in the runtime folder.
  EXPECT_EQ(entries(run()), QStringList());
}

TEST_F(InstallStateTest, NoVersionFileIsUnpackedWhereOthersCouldReadIt) {
  const Row row = {"version file only", "[values]\nInstallLocation=%1/\n", "[section]\nversion=2.0.0\n", "%1/", true,
                   "2.0.0", SOFT_STATE_LATEST};
  layOut(row, QString());
  CSoftwareMgr manager(folder.path(QStringLiteral("registry")), QStringLiteral(QUILLON_BIN_DIR "/liblx_common_z.so"));
  // Proves that reading works with the folder's own permissions, so the empty result below comes
  // from the permission change alone.
  ASSERT_EQ(manager.GetInstalledVersion(row.subKey), "2.0.0");

  // A runtime folder that others may enter is refused: the version stays unread.
  ASSERT_TRUE(QFile::setPermissions(run(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadOther | QFileDevice::ExeOther));
  // The folder is now readable and enterable by others (owner rwx, others r-x); the manager then
  // unpacks nothing and reports no version.
  EXPECT_EQ(manager.GetInstalledVersion(row.subKey), "");
  EXPECT_EQ(manager.GetSoftwareState(row.subKey, row.exeName, kNewest), SOFT_STATE_NEED_UPDATE);
  // The refused read leaves no file in the runtime folder either.
  EXPECT_EQ(entries(run()), QStringList());
}

}  // namespace
