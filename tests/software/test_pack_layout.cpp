// The test packs of demo/packs: every pack's file list names files that are served
// packed, with the sizes and CRCs it lists, and grabkit fetches them from nginx.
#include "DemoWebSite.h"
#include "TestPacks.h"
#include "platform/DecompressorLibrary.h"
#include "platform/RegistryStore.h"
#include "software/CSoftwareMgr.h"
#include "software/UpdaterXml.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "QStringPrinter.h"

namespace {

using quillon::DecompressorLibrary;

// The helper built with the program; it is used both to unpack and to compute CRCs.
const QString kHelper = QStringLiteral(QUILLON_BIN_DIR "/liblx_common_z.so");

QByteArray Read(const QString& path) {
  QFile file(path);
  // An unopenable file reads as a fixed marker, not as empty bytes.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// SetUp writes the demo clients and builds their packs into the temporary folder before each test.
class PackLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(packs.WriteDemoClients());
    ASSERT_TRUE(packs.Make());
  }

  // The entries of a pack's list, unpacked from the served Updater.xml.rar.
  FileEntries List(const QString& id, const QString& kind) {
    // Served as server()/<id>/<kind>/Updater.xml.rar, for example server() +
    // "/1003/update/Updater.xml.rar".
    const QString packed = packs.server() + QStringLiteral("/%1/%2/Updater.xml.rar").arg(id, kind);
    const QString unpacked = dir.path() + QStringLiteral("/%1-%2.xml").arg(id, kind);
    EXPECT_EQ(unpack.decompressFile(packed, unpacked, 0, 100), 0) << packed.toStdString();
    // The packed size and the CRC of the unpacked list must match the figures recorded when the
    // packs were made.
    EXPECT_EQ(QFileInfo(packed).size(), packs.figures(id, kind).xmlSize) << packed.toStdString();
    // A missing CRC becomes "0" and fails the comparison instead of ending the test.
    EXPECT_EQ(QString::number(crc.crc32FromFile(unpacked).value_or(0)), packs.figures(id, kind).xmlCrc) << packed.toStdString();
    // The server path is passed as "/packs/<id>/<kind>/"; the tests later drop "/packs" from it
    // again.
    std::optional<FileEntries> entries = ParseUpdaterXml(Read(unpacked), QStringLiteral("/packs/%1/%2/").arg(id, kind));
    EXPECT_TRUE(entries) << packed.toStdString();
    // On a parse failure the EXPECT above has already reported it, and an empty list is returned.
    return entries ? std::move(*entries) : FileEntries();
  }

  // Declared before packs, so dir.path() is valid when packs is built.
  QTemporaryDir dir;
  TestPacks packs{dir.path() + QStringLiteral("/packs")};
  const DecompressorLibrary unpack{kHelper};
  const DecompressorLibrary crc{kHelper, DecompressorLibrary::Entry::Crc32FromFile};
};

TEST_F(PackLayout, EveryListedFileIsServedPackedWithItsFigures) {
  // The figures cover 12 packs, a full and an update pack for each of the six clients listed
  // below.
  ASSERT_EQ(packs.figures().size(), 12u);
  for (const auto& pack : packs.figures()) {
    const QString& id = pack.first.first;
    const QString& kind = pack.first.second;
    FileEntries entries = List(id, kind);
    const bool full = kind == QLatin1String("full");
    // A full pack holds five entries, its last two the installer and its companion; an update pack
    // holds four.
    ASSERT_EQ(entries.size(), full ? 5u : 4u) << id.toStdString();
    // The program starts what the last entry's name minus four characters names.
    if (full) {
      EXPECT_EQ(entries[3]->strName, QStringLiteral("setup.sh")) << id.toStdString();
      EXPECT_EQ(entries[4]->strName, QStringLiteral("setup.sh.sig")) << id.toStdString();
    }
    // The client's version file, trimmed, is the version every entry of both its packs must carry.
    const QString version = QString::fromUtf8(Read(packs.source() + QStringLiteral("/%1/version").arg(id)).trimmed());
    for (const std::unique_ptr<FileEntry>& entry : entries) EXPECT_EQ(entry->strVersion, version) << id.toStdString();
    for (const std::unique_ptr<FileEntry>& entry : entries) {
      const QString what = id + QLatin1Char('/') + kind + QLatin1Char('/') + entry->strName;
      // An empty string means success; the entry then has the server path, server name, size and
      // CRC that the loop uses.
      ASSERT_EQ(PrepareFileEntry(*entry), QString()) << what.toStdString();
      // strServerPath starts with "/packs/", which is server().
      const QString served = packs.server() + entry->strServerPath.mid(6) + entry->strServerName;
      EXPECT_EQ(QFileInfo(served).size(), entry->size) << what.toStdString();
      const QString unpacked = dir.path() + QStringLiteral("/file");
      ASSERT_EQ(unpack.decompressFile(served, unpacked, 0, 100), 0) << what.toStdString();
      EXPECT_EQ(crc.crc32FromFile(unpacked), std::optional<unsigned int>(entry->crc32)) << what.toStdString();
      EXPECT_EQ(Read(unpacked), Read(packs.source() + QLatin1Char('/') + id + QLatin1Char('/') + kind + QLatin1Char('/') +
                                     entry->strPath + entry->strName))
          << what.toStdString();
    }
  }
  // The data file is the same in both packs of a client, so an installed copy matches.
  const auto dataHash = [this](const char* kind) {
    for (const auto& entry : List(QStringLiteral("1002"), QLatin1String(kind)))
      if (entry->strPath + entry->strName == QString::fromUtf8("数据/行情.dat")) return entry->strHash;
    return QString();
  };
  EXPECT_FALSE(dataHash("full").isEmpty());
  // Both kinds must give the same hash, or an update would fetch the data file again.
  EXPECT_EQ(dataHash("update"), dataHash("full"));
}

// Each full pack's installer, run from the pack's folder as the program runs it
// after the download, leaves its client installed and current.
TEST_F(PackLayout, TheInstallersLeaveTheirClientsCurrent) {
  struct Client {
    const char* id;
    const char* exe;
    const char* version;
    // Exactly one of the two holds a client's version, as the checks after the install show.
    bool versionFile;  // the version in "VerForQuillon.rar", not in the registry
  };
  const Client clients[] = {{"1001", "wsjy", "2.3.1", false}, {"1002", "ksjy", "1.8.0", false},
                            {"1003", "hqkhd", "5.0.2", true}, {"1004", "qqjy", "3.1.0", false},
                            {"1005", "ggt", "1.2.4", false},  {"1006", "lczd", "4.0.0", false}};
  const QString data = dir.path() + QStringLiteral("/home/data");
  const QString registry = dir.path() + QStringLiteral("/registry");
  // One manager reads the shared registry folder for all six installs.
  const CSoftwareMgr software(registry, kHelper);
  for (const Client& client : clients) {
    const QString id = QLatin1String(client.id);
    const QString subKey = QStringLiteral("QuillonDemo") + id;
    const QString exe = QLatin1String(client.exe);
    // The client must not be installed before its installer runs, so that the later checks show
    // the installer's work.
    ASSERT_EQ(software.GetSoftwareState(subKey, exe, QLatin1String(client.version)), SOFT_STATE_NOT_INSTALLED);

    // Downloaded files carry no execute bit; the program gives the installer one.
    const QString downloaded = dir.path() + QStringLiteral("/download/") + id + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(downloaded + QStringLiteral("数据")));
    for (const std::unique_ptr<FileEntry>& entry : List(id, QStringLiteral("full"))) {
      const QString name = entry->strPath + entry->strName;
      ASSERT_TRUE(QFile::copy(packs.source() + QStringLiteral("/%1/full/").arg(id) + name, downloaded + name));
      // Owner read and write only, as a downloaded file arrives.
      QFile::setPermissions(downloaded + name, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // Only the installer gets the execute bit back, as the program gives it.
    QFile::setPermissions(downloaded + QStringLiteral("setup.sh"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess installer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    // These two variables decide where the installer puts the client and where it writes the
    // uninstall entry, both inside the test's folder.
    env.insert(QStringLiteral("QUILLON_REGISTRY"), registry);
    installer.setProcessEnvironment(env);
    installer.setProcessChannelMode(QProcess::ForwardedChannels);
    installer.start(downloaded + QStringLiteral("setup.sh"), QStringList());
    // The installer is allowed up to 60 seconds.
    ASSERT_TRUE(installer.waitForFinished(60000)) << client.id;
    ASSERT_EQ(installer.exitCode(), 0) << client.id;

    // The client's folder below XDG_DATA_HOME, with its trailing '/', as GetInstallLocation must
    // return it.
    const QString folder = data + QStringLiteral("/quillon-demo/") + id + QLatin1Char('/');
    EXPECT_EQ(software.GetInstallLocation(subKey), folder);
    EXPECT_EQ(software.GetInstalledFile(subKey, exe), folder + exe);
    EXPECT_TRUE(QFileInfo(folder + exe).isExecutable()) << client.id;
    EXPECT_EQ(software.GetInstalledVersion(subKey), QLatin1String(client.version));
    EXPECT_EQ(software.GetSoftwareState(subKey, exe, QLatin1String(client.version)), SOFT_STATE_LATEST);
    EXPECT_EQ(QFile::exists(folder + QStringLiteral("VerForQuillon.rar")), client.versionFile) << client.id;
    const auto key = quillon::RegistryStore(registry).openUninstallKey(subKey);
    ASSERT_TRUE(key);
    // DisplayVersion exists exactly when there is no version file: 1003 keeps its version in the
    // file.
    EXPECT_EQ(key->readString(QStringLiteral("DisplayVersion"), 260).has_value(), !client.versionFile) << client.id;
    EXPECT_EQ(key->readString(QStringLiteral("DisplayName"), 260).value_or(QString()).isEmpty(), false) << client.id;
  }
}

// One pack fetched over HTTP from the demo's nginx by grabkit's download tool, as
// phase 1 and phase 2 will: the file list first, then its files.
TEST_F(PackLayout, GrabkitFetchesAPackFromTheWebSite) {
  // The site serves packs.server(), so the server paths of the list entries resolve on it.
  DemoWebSite site(dir.path() + QStringLiteral("/site"), packs.server());
  ASSERT_TRUE(site.running());
  const QString id = QStringLiteral("1003");
  const QString kind = QStringLiteral("update");
  const TestPacks::ListFigures figures = packs.figures(id, kind);
  // Each line holds the size, the CRC, the server path and the local name, e.g. "<size> <crc>
  // packs/1003/update/Updater.xml.rar Updater.xml"; the file list comes first.
  QString list = QStringLiteral("%1 %2 packs/%3/%4/Updater.xml.rar Updater.xml\n").arg(figures.xmlSize).arg(figures.xmlCrc, id, kind);
  FileEntries entries = List(id, kind);
  for (const std::unique_ptr<FileEntry>& entry : entries) {
    ASSERT_EQ(PrepareFileEntry(*entry), QString());
    // The leading '/' of the server path is dropped, so every path is relative in the way the
    // list's first line is.
    list += QStringLiteral("%1 %2 %3%4 %5%6\n")
                .arg(entry->size)
                .arg(entry->crc32)
                .arg(entry->strServerPath.mid(1), entry->strServerName, entry->strLocalPath, entry->strName);
  }
  const QString listFile = dir.path() + QStringLiteral("/files.list");
  QFile out(listFile);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(list.toUtf8());
  out.close();

  QProcess get;
  get.setProcessChannelMode(QProcess::ForwardedChannels);
  const QString root = dir.path() + QStringLiteral("/download/");
  // The tool receives quiet mode, the site's loopback address and port, the list and the download
  // root, and fetches every line into the root.
  get.start(QStringLiteral(GRABKIT_GET_PATH),
            {QStringLiteral("-q"), QStringLiteral("127.0.0.1:%1").arg(site.webPort()), listFile, root});
  ASSERT_TRUE(get.waitForFinished(60000));
  ASSERT_EQ(get.exitCode(), 0) << list.toStdString();
  for (const std::unique_ptr<FileEntry>& entry : entries) {
    // Each fetched file, under its local path, must equal the source file of the pack.
    EXPECT_EQ(Read(root + entry->strLocalPath + entry->strName),
              Read(packs.source() + QStringLiteral("/%1/%2/").arg(id, kind) + entry->strPath + entry->strName))
        << entry->strName.toStdString();
  }
}

}  // namespace
