// The settings dialog and the download manager over one configuration: the proxy
// saved in the dialog carries the next download, through the real SOCKS5 proxy
// with its login, against the demo's nginx serving the test packs.
#include "DownloadEndToEndFixture.h"
#include "LogCapture.h"
#include "ProxyDaemon.h"
#include "TestProgramFolder.h"
#include "app/CConfigManager.h"
#include "app/SettingDlg.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace {

class SettingDlgDownload : public DownloadEndToEnd {
 protected:
  void SetUp() override {
    qputenv("QUILLON_KEY_FILE", (dir.path() + QStringLiteral("/key")).toUtf8());
    ASSERT_TRUE(folder.write(QStringLiteral("conf/connectinfo.ini"), "[proxy]\nproxy_type=\n"));
    configs = std::make_unique<CConfigManager>();
    DownloadEndToEnd::SetUp();
    // The program's own wiring of the proxy settings (StartDownloadManager).
    Start([this](CGrabkitMgr::Environment& e) {
      e.grabkit = GrabkitEntries::Library();
      e.sendDownloadCount = [this](const QString& id) { counted << id; };
      e.connectInfo = configs->GetConfig(QStringLiteral("connectinfo.ini"));
      e.proxyPassword = &CConfigManager::GetProxyPassword;
    });
  }
  void TearDown() override {
    manager.reset();
    configs.reset();
    qunsetenv("QUILLON_KEY_FILE");
    qunsetenv("GRABKIT_RACE_TIMEOUT_MS");
  }

  // What a user does: the box checked, SOCKS5, the proxy's address and login, "确定".
  void SaveSocks5(int port, const QString& password) {
    SettingDlg dlg(nullptr, Qt::WindowFlags(), configs.get());
    dlg.show();
    auto* checkBox = dlg.findChild<QAbstractButton*>(QStringLiteral("checkBox"));
    if (!checkBox->isChecked()) checkBox->click();
    dlg.findChild<QAbstractButton*>(QStringLiteral("radio_socks5"))->click();
    const std::pair<const char*, QString> fields[] = {{"edit_ip", QStringLiteral("127.0.0.1")},
                                                      {"edit_port", QString::number(port)},
                                                      {"edit_username", QStringLiteral("quil")},
                                                      {"edit_pwd", password}};
    for (const auto& [name, text] : fields) dlg.findChild<QLineEdit*>(QLatin1String(name))->setText(text);
    dlg.findChild<QAbstractButton*>(QStringLiteral("okButton"))->click();
    EXPECT_FALSE(dlg.isVisible()) << "the dialog saved and closed";
  }

  TestProgramFolder folder;
  std::unique_ptr<CConfigManager> configs;
};

TEST_F(SettingDlgDownload, TheProxySavedInTheDialogCarriesTheNextDownload) {
  proxytest::ProxyDaemon proxy(proxytest::ProxyDaemon::Kind::Microsocks, (dir.path() + QStringLiteral("/socks")).toStdString(),
                               "quil", "sealed-login");
  ASSERT_TRUE(proxy.running()) << proxy.log();
  const QString id = QStringLiteral("1003");
  AddServedClient(id, SOFT_STATE_NOT_INSTALLED);

  // A wrong password: the proxy refuses, so the download cannot have gone around it.
  qputenv("GRABKIT_RACE_TIMEOUT_MS", "1500");
  SaveSocks5(proxy.port(), QStringLiteral("wrong"));
  const LogCapture log;
  manager->AddGrabkitProcess(id, PHASE_UPDATER);
  // Once the race has failed, nothing can download.
  EXPECT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("[软件下载]测速返回失败")) > 0; }, kDownloadWaitMs));
  EXPECT_TRUE(counted.isEmpty());
  manager->CancelProcess(id);

  qunsetenv("GRABKIT_RACE_TIMEOUT_MS");
  SaveSocks5(proxy.port(), QStringLiteral("sealed-login"));
  manager->AddGrabkitProcess(id, PHASE_UPDATER);
  const bool ended = WaitUntil([&] { return !counted.isEmpty() && !manager->HasProcess(id); }, kDownloadWaitMs);
  ASSERT_TRUE(ended) << emitted->Take().join(QLatin1Char('\n')).toStdString() << proxy.log();
  const QString source = packs.source() + QStringLiteral("/%1/full/").arg(id);
  EXPECT_EQ(Read(PackFolder(id, SOFT_STATE_NOT_INSTALLED) + QStringLiteral("setup.sh")), Read(source + QStringLiteral("setup.sh")));
}

}  // namespace
