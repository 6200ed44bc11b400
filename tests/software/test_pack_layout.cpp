// The test packs of demo/packs: every pack's file list names files that are served
// packed, with the sizes and CRCs it lists, and grabkit fetches them from nginx.
#include "DemoWebSite.h"
#include "TestPacks.h"
#include "platform/DecompressorLibrary.h"
#include "software/CSoftwareMgr.h"
#include "software/UpdaterXml.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "QStringPrinter.h"

namespace {

using quillon::DecompressorLibrary;

const QString kHelper = QStringLiteral(QUILLON_BIN_DIR "/liblx_common_z.so");

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class PackLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(packs.WriteDemoClients());
    ASSERT_TRUE(packs.Make());
  }

  // The entries of a pack's list, unpacked from the served Updater.xml.rar.
  FileEntries List(const QString& id, const QString& kind) {
    const QString packed = packs.server() + QStringLiteral("/%1/%2/Updater.xml.rar").arg(id, kind);
    const QString unpacked = dir.path() + QStringLiteral("/%1-%2.xml").arg(id, kind);
    EXPECT_EQ(unpack.decompressFile(packed, unpacked, 0, 100), 0) << packed.toStdString();
    EXPECT_EQ(QFileInfo(packed).size(), packs.figures(id, kind).xmlSize) << packed.toStdString();
    EXPECT_EQ(QString::number(crc.crc32FromFile(unpacked).value_or(0)), packs.figures(id, kind).xmlCrc) << packed.toStdString();
    std::optional<FileEntries> entries = ParseUpdaterXml(Read(unpacked), QStringLiteral("/packs/%1/%2/").arg(id, kind));
    EXPECT_TRUE(entries) << packed.toStdString();
    return entries ? std::move(*entries) : FileEntries();
  }

  // One pack fetched over HTTP from the demo's nginx by grabkit's download tool, as
  // phase 1 and phase 2 will: the file list first, then its files, into `root`.
  void Fetch(const DemoWebSite& site, const QString& id, const QString& kind, const QString& root) {
    const TestPacks::ListFigures figures = packs.figures(id, kind);
    QString list = QStringLiteral("%1 %2 packs/%3/%4/Updater.xml.rar Updater.xml\n").arg(figures.xmlSize).arg(figures.xmlCrc, id, kind);
    FileEntries entries = List(id, kind);
    for (const std::unique_ptr<FileEntry>& entry : entries) {
      ASSERT_EQ(PrepareFileEntry(*entry), QString());
      list += QStringLiteral("%1 %2 %3%4 %5%6\n")
                  .arg(entry->size)
                  .arg(entry->crc32)
                  .arg(entry->strServerPath.mid(1), entry->strServerName, entry->strLocalPath, entry->strName);
    }
    const QString listFile = dir.path() + QStringLiteral("/files.list");
    QFile out(listFile);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(list.toUtf8());
    out.close();

    QProcess get;
    get.setProcessChannelMode(QProcess::ForwardedChannels);
    get.start(QStringLiteral(GRABKIT_GET_PATH),
              {QStringLiteral("-q"), QStringLiteral("127.0.0.1:%1").arg(site.webPort()), listFile, root});
    ASSERT_TRUE(get.waitForFinished(60000));
    ASSERT_EQ(get.exitCode(), 0) << list.toStdString();
    for (const std::unique_ptr<FileEntry>& entry : entries) {
      EXPECT_EQ(Read(root + entry->strLocalPath + entry->strName),
                Read(packs.source() + QStringLiteral("/%1/%2/").arg(id, kind) + entry->strPath + entry->strName))
          << entry->strName.toStdString();
    }
  }

  QTemporaryDir dir;
  TestPacks packs{dir.path() + QStringLiteral("/packs")};
  const DecompressorLibrary unpack{kHelper};
  const DecompressorLibrary crc{kHelper, DecompressorLibrary::Entry::Crc32FromFile};
};

TEST_F(PackLayout, EveryListedFileIsServedPackedWithItsFigures) {
  ASSERT_EQ(packs.figures().size(), 12u);
  for (const auto& pack : packs.figures()) {
    const QString& id = pack.first.first;
    const QString& kind = pack.first.second;
    FileEntries entries = List(id, kind);
    ASSERT_EQ(entries.size(), kind == QLatin1String("update") ? 4u : 5u) << id.toStdString();
    for (const std::unique_ptr<FileEntry>& entry : entries) {
      const QString what = id + QLatin1Char('/') + kind + QLatin1Char('/') + entry->strName;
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
  // The data file is the same in both packs of a client (the full pack holds the
  // client's files under client/), so an installed copy matches.
  const auto dataHash = [this](const char* kind, const char* path) {
    for (const auto& entry : List(QStringLiteral("1002"), QLatin1String(kind)))
      if (entry->strPath + entry->strName == QString::fromUtf8(path)) return entry->strHash;
    return QString();
  };
  EXPECT_FALSE(dataHash("full", "client/数据/行情.dat").isEmpty());
  EXPECT_EQ(dataHash("update", "数据/行情.dat"), dataHash("full", "client/数据/行情.dat"));

  // A full pack's last file is the installer's companion: its name without the last
  // four characters is the installer, listed in the pack's own folder.
  for (const auto& pack : packs.figures()) {
    if (pack.first.second != QLatin1String("full")) continue;
    const FileEntries entries = List(pack.first.first, pack.first.second);
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries.back()->strName, QStringLiteral("setup.sh.sig")) << pack.first.first.toStdString();
    EXPECT_EQ(entries.back()->strPath, QString());
    const FileEntry& installer = *entries[entries.size() - 2];
    EXPECT_EQ(installer.strName, entries.back()->strName.chopped(4));
    EXPECT_EQ(installer.strPath, QString());
  }
}

// A full and an update pack fetched as the download phases fetch them; the full
// pack's installer (unpacked without its execute bit, so run by sh here) installs
// the client beside the registry it writes, and the client's state becomes current.
TEST_F(PackLayout, GrabkitFetchesPacksAndAFullPacksInstallerInstallsItsClient) {
  DemoWebSite site(dir.path() + QStringLiteral("/site"), packs.server());
  ASSERT_TRUE(site.running());
  const QString root = dir.path() + QStringLiteral("/download/");
  ASSERT_NO_FATAL_FAILURE(Fetch(site, QStringLiteral("1003"), QStringLiteral("update"), root));
  ASSERT_NO_FATAL_FAILURE(Fetch(site, QStringLiteral("1004"), QStringLiteral("full"), root));

  const QString registry = dir.path() + QStringLiteral("/state/registry");
  QProcess install;
  install.setProcessChannelMode(QProcess::ForwardedChannels);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QUILLON_REGISTRY"), registry);
  install.setProcessEnvironment(environment);
  install.start(QStringLiteral("sh"), {root + QStringLiteral("packs/1004/full/setup.sh")});
  ASSERT_TRUE(install.waitForFinished(60000));
  ASSERT_EQ(install.exitCode(), 0);

  const CSoftwareMgr software(registry, kHelper);
  EXPECT_EQ(software.GetSoftwareState(QStringLiteral("QuillonDemo1004"), QStringLiteral("qqjy"), QStringLiteral("3.1.0")),
            SOFT_STATE_LATEST);
  const QString folder = dir.path() + QStringLiteral("/state/clients/1004/");
  EXPECT_EQ(software.GetInstalledFile(QStringLiteral("QuillonDemo1004"), QStringLiteral("qqjy")), folder + QStringLiteral("qqjy"));
  EXPECT_TRUE(QFileInfo(folder + QStringLiteral("qqjy")).isExecutable());
  EXPECT_EQ(Read(folder + QString::fromUtf8("数据/行情.dat")),
            Read(packs.source() + QString::fromUtf8("/1004/full/client/数据/行情.dat")));
}

}  // namespace
