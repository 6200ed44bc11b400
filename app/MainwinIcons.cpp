// Mainwin: the icon bar of the firm's client programs. Each client has two buttons
// in one place of the bar, its installed and its not-installed look, and exactly one
// of them shows. A click on an installed client starts its program; on a missing
// one it opens the software manager at that client. Which client an icon stands for
// is the software id under its key in "softwareinfo.ini.rar".
#include "app/Mainwin.h"

#include "app/SoftwareBox.h"
#include "ui_Mainwin.h"

#include "net/InstalledClient.h"
#include "platform/Launcher.h"
#include "platform/Log.h"
#include "platform/window/WindowRoutines.h"
#include "software/CSoftwareMgr.h"

#include <QFileInfo>

#include <array>
#include <optional>
#include <utility>

namespace {

struct ClientIcon {
  const char* key;
  QPushButton* installed;
  QPushButton* notInstalled;
};

// The clients with a place of their own in the bar, in bar order.
std::array<ClientIcon, 4> ClientIcons(Ui::MainwinClass& ui) {
  return {{{"SOFTWAREID_KC", ui.logo_kc, ui.logo_kc_disable},
           {"SOFTWAREID_KD", ui.logo_kd, ui.logo_kd_disable},
           {"SOFTWAREID_KE", ui.logo_ke, ui.logo_ke_disable},
           {"SOFTWAREID_KF", ui.logo_kf, ui.logo_kf_disable}}};
}

QString ClientSoftwareId(const char* key) {
  return CSoftwareMgr::GetInstance()->GetSoftwareInfoValue(QLatin1String(key));
}

bool IsProgramFile(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// A missing program file is a client shown as not installed: nothing to start.
void LaunchClient(quillon::Launcher* launcher, const InstalledClient& client) {
  if (!IsProgramFile(client.program)) return;
  QLOG_INFO(QStringLiteral("[软件信息相关]启动客户端程序：%1").arg(client.program));
  StartInstalledClient(launcher, client, QStringLiteral("[软件信息相关]"));
}

}  // namespace

void Mainwin::SetLauncher(std::shared_ptr<quillon::Launcher> launcher) { launcher_ = std::move(launcher); }

void Mainwin::InitSoftwareIcons() {
  ui_->logo_kb->show();
  for (const ClientIcon& icon : ClientIcons(*ui_)) {
    icon.installed->hide();
    icon.notInstalled->show();
  }
}

void Mainwin::UpdateSoftwareIconStatus(bool bUpdateHTML) {
  for (const ClientIcon& icon : ClientIcons(*ui_)) {
    const std::optional<InstalledClient> client = FindInstalledClient(ClientSoftwareId(icon.key));
    if (!client) continue;
    const bool installed = IsProgramFile(client->program);
    // The look going away is hidden first: with both shown the bar would widen.
    (installed ? icon.notInstalled : icon.installed)->hide();
    (installed ? icon.installed : icon.notInstalled)->show();
  }
  // Marked first: the page's script may lead back here.
  if (!softwareTextPushed_) {
    softwareTextPushed_ = true;
    PushSoftwareInfoToPage();
  }
  if (bUpdateHTML) emit UpdateSoftwareInfo();
}

void Mainwin::StartClient(const QString& softId) {
  if (const std::optional<InstalledClient> client = FindInstalledClient(softId)) LaunchClient(launcher_.get(), *client);
}

// A current client starts; an out-of-date or missing one is offered for download.
void Mainwin::DownloadSoftware(QString strObjId) {
  const std::optional<InstalledClient> client = FindInstalledClient(strObjId);
  if (!client) return;
  if (client->state == SOFT_STATE_LATEST) {
    LaunchClient(launcher_.get(), *client);
  } else {
    OnDownloadSoftwareInfo(strObjId);
  }
}

// The software manager at that software, and the list asked for again so that it
// shows the server's newest figures.
void Mainwin::OnDownloadSoftwareInfo(QString strSoftwareId) {
  ShowSoftwareBox();
  softwareBox_->slots_downloadSoftware(strSoftwareId);
  RequestSoftwareInfo();
}

// The clients 1001 to 1006 have the frames 1 to 6 of the trading-software page.
void Mainwin::OnSwitchSoftwareInfo(QString strObjId) {
  bool ok = false;
  const int id = strObjId.toInt(&ok, 10);
  if (ok && id >= 1001 && id <= 1006) ActiveHQjYTabPage(id - 1000);
}

void Mainwin::slots_ViewSoftwareInfos(QString strObjId) {
  SwitchToWindow(this);
  OnSwitchSoftwareInfo(strObjId);
}

void Mainwin::OnClickIcon_ka() { StartClient(ClientSoftwareId("SOFTWAREID_KA")); }
void Mainwin::OnClickIcon_kb() { OpenSitePageInBrowser("PAGE_KSJY"); }
void Mainwin::OnClickIcon_kc() { StartClient(ClientSoftwareId("SOFTWAREID_KC")); }
void Mainwin::OnClickIcon_kd() { StartClient(ClientSoftwareId("SOFTWAREID_KD")); }
void Mainwin::OnClickIcon_ke() { StartClient(ClientSoftwareId("SOFTWAREID_KE")); }
void Mainwin::OnClickIcon_kf() { StartClient(ClientSoftwareId("SOFTWAREID_KF")); }
void Mainwin::OnClickIcon_ka_disable() { OnDownloadSoftwareInfo(ClientSoftwareId("SOFTWAREID_KA")); }
void Mainwin::OnClickIcon_kb_disable() { OnDownloadSoftwareInfo(ClientSoftwareId("SOFTWAREID_KB")); }
void Mainwin::OnClickIcon_kc_disable() { OnDownloadSoftwareInfo(ClientSoftwareId("SOFTWAREID_KC")); }
void Mainwin::OnClickIcon_kd_disable() { OnDownloadSoftwareInfo(ClientSoftwareId("SOFTWAREID_KD")); }
void Mainwin::OnClickIcon_ke_disable() { OnDownloadSoftwareInfo(ClientSoftwareId("SOFTWAREID_KE")); }
void Mainwin::OnClickIcon_kf_disable() { OnDownloadSoftwareInfo(ClientSoftwareId("SOFTWAREID_KF")); }
