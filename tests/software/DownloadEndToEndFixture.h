// The real grabkit against the demo's nginx serving the test packs, under a download
// manager of the test's own.
#pragma once

#include "DemoWebSite.h"
#include "GrabkitMgrFixture.h"
#include "TestPacks.h"
#include "software/GrabkitEntries.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

inline QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

constexpr int kDownloadWaitMs = 60000;

class DownloadEndToEnd : public GrabkitMgrTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(packs.WriteDemoClients());
    WriteFile(packs.source() + QStringLiteral("/1002/full/") + QString::fromUtf8(kAwkwardName),
              QByteArray("年报\n").repeated(3000));
    ASSERT_TRUE(packs.Make());
    site = std::make_unique<DemoWebSite>(SiteFolder(), packs.server());
    ASSERT_TRUE(site->running());
    Start([this](CGrabkitMgr::Environment& e) {
      e.grabkit = GrabkitEntries::Library();
      e.sendDownloadCount = [this](const QString& id) { counted << id; };
    });
  }

  QString SiteFolder() const { return dir.path() + QStringLiteral("/site/"); }

  // A client whose packs are the test packs on the site.
  void AddServedClient(const QString& id, int state) {
    AddClient(id, state);
    const TestPacks::ListFigures full = packs.figures(id, QStringLiteral("full"));
    const TestPacks::ListFigures update = packs.figures(id, QStringLiteral("update"));
    const int port = site->webPort();
    ChangeClient(id, [&](SoftwareInfo& r) {
      r.strNewPackDownPath = TestPacks::DownPath(port, id, QStringLiteral("full"));
      r.strNewPackXmlSize = QString::number(full.xmlSize);
      r.strNewPackXmlCrc = full.xmlCrc;
      r.strUpdatePackDownPath = TestPacks::DownPath(port, id, QStringLiteral("update"));
      r.strUpdatePackXmlSize = QString::number(update.xmlSize);
      r.strUpdatePackXmlCrc = update.xmlCrc;
    });
  }

  QTemporaryDir packDir;
  TestPacks packs{packDir.path() + QStringLiteral("/packs")};
  std::unique_ptr<DemoWebSite> site;
  QStringList counted;
  // In the full pack of 1002: a name that is neither ASCII nor safe in an address
  // as it stands.
  static constexpr const char* kAwkwardName = "年报 #1 100%（终）.txt";
};

