// The install road over loopback: the real grabkit downloads a demo pack from nginx
// and the system launcher starts what the pack brings (its installer, or the updater
// beside the program), under a download manager of the test's own.
#pragma once

#include "DemoWebSite.h"
#include "GrabkitMgrFixture.h"
#include "TestPacks.h"
#include "platform/SystemLauncher.h"

#include <QFileInfo>

// A download, an installer or the updater, and a poll, on a loaded machine.
constexpr int kInstallWaitMs = 120000;

inline QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline QString Text(const QString& path) { return QString::fromUtf8(Read(path)); }

// One of the demo's clients, as the software list names it.
struct DemoClient {
  QString id;
  QString exe;
  QString version;
  QString subKey() const { return QStringLiteral("QuillonDemo") + id; }
};

inline const DemoClient kFastTrading{QStringLiteral("1002"), QStringLiteral("ksjy"), QStringLiteral("1.8.0")};

class InstallEndToEnd : public GrabkitMgrTest {
 protected:
  void SetUp() override {
    // What installers and the updater read: the test's registry and data folder.
    qputenv("QUILLON_REGISTRY", RegistryRoot().toUtf8());
    qputenv("XDG_DATA_HOME", DataHome().toUtf8());
    ASSERT_TRUE(packs.WriteDemoClients());
    ASSERT_TRUE(packs.Make());
    site = std::make_unique<DemoWebSite>(dir.path() + QStringLiteral("/site"), packs.server());
    ASSERT_TRUE(site->running());
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLON_BIN_DIR "/Updater.exe"), ProgramFolder() + QStringLiteral("Updater.exe")));
    Start([this](CGrabkitMgr::Environment& e) {
      e.grabkit = GrabkitEntries::Library();
      e.launcher = std::make_shared<quillon::SystemLauncher>();
      e.sendDownloadCount = [this](const QString& id) { counted << id; };
    });
  }
  void TearDown() override {
    qunsetenv("QUILLON_REGISTRY");
    qunsetenv("XDG_DATA_HOME");
  }

  QString DataHome() const { return dir.path() + QStringLiteral("/data"); }
  QString Source(const DemoClient& c, const char* kind) const {
    return packs.source() + QStringLiteral("/%1/%2/").arg(c.id, QLatin1String(kind));
  }

  // The client's files as its installer put them, against its full pack.
  void ExpectInstalled(const DemoClient& c) {
    const QString folder = DataHome() + QStringLiteral("/quillon-demo/%1/").arg(c.id);
    for (const QString& name : {c.exe, QStringLiteral("说明.txt"), QStringLiteral("数据/行情.dat")}) {
      EXPECT_EQ(Read(folder + name), Read(Source(c, "full") + name)) << name.toStdString();
    }
  }

  // The client's row of the software list, pointing at its packs on the site.
  void AddListed(const DemoClient& c) {
    const TestPacks::ListFigures full = packs.figures(c.id, QStringLiteral("full"));
    const TestPacks::ListFigures update = packs.figures(c.id, QStringLiteral("update"));
    SoftwareInfo info;
    info.strSoftId = c.id;
    info.strRegeditPath = c.subKey();
    info.strExeName = c.exe;
    info.strSoftVersion = c.version;
    info.strNewPackVersion = c.version;
    info.strNewPackDownPath = TestPacks::DownPath(site->webPort(), c.id, QStringLiteral("full"));
    info.strNewPackXmlSize = QString::number(full.xmlSize);
    info.strNewPackXmlCrc = full.xmlCrc;
    info.strUpdatePackDownPath = TestPacks::DownPath(site->webPort(), c.id, QStringLiteral("update"));
    info.strUpdatePackXmlSize = QString::number(update.xmlSize);
    info.strUpdatePackXmlCrc = update.xmlCrc;
    software.AddOrUpdateSoftware(info);
  }

  // The install state as the status poll finds it now.
  int PolledState(const QString& id) {
    software.RefreshInstallState();
    std::lock_guard<std::recursive_mutex> lock(software.GetTableLock());
    return software.FindSoftware(id)->nState;
  }

  QString DisplayVersion(const DemoClient& c) const {
    const auto key = quillon::RegistryStore(RegistryRoot()).openUninstallKey(c.subKey());
    return key ? key->readString(QStringLiteral("DisplayVersion"), 260).value_or(QString()) : QStringLiteral("<no key>");
  }

  // Downloads the id's pack and waits until the poll finds the client current.
  ::testing::AssertionResult DownloadUntilCurrent(const QString& id) {
    manager->AddGrabkitProcess(id, PHASE_UPDATER);
    if (WaitUntil([&] { return !counted.isEmpty() && PolledState(id) == SOFT_STATE_LATEST; }, kInstallWaitMs))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "state " << PolledState(id) << ", counted " << counted.size() << "\n"
                                         << emitted->Take().join(QLatin1Char('\n')).toStdString() << "\nUpdater.log:\n"
                                         << Text(ProgramFolder() + QStringLiteral("Updater.log")).toStdString();
  }

  QTemporaryDir packDir;
  TestPacks packs{packDir.path() + QStringLiteral("/packs")};
  std::unique_ptr<DemoWebSite> site;
  QStringList counted;
};
