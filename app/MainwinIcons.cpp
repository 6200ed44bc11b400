// Mainwin: the icon bar of the firm's client programs. Until install states arrive
// every client shows its not-installed look (one button per client, so the bar fits
// the window); starting and downloading clients are not built yet.
#include "app/Mainwin.h"

#include "app/SoftwareBox.h"
#include "ui_Mainwin.h"

#include "platform/Log.h"
#include "platform/window/WindowRoutines.h"

#include <utility>

void Mainwin::InitSoftwareIcons() {
  ui_->logo_kb->show();
  const std::pair<QPushButton*, QPushButton*> clients[] = {{ui_->logo_kc, ui_->logo_kc_disable},
                                                           {ui_->logo_kd, ui_->logo_kd_disable},
                                                           {ui_->logo_ke, ui_->logo_ke_disable},
                                                           {ui_->logo_kf, ui_->logo_kf_disable}};
  for (const auto& [installed, notInstalled] : clients) {
    installed->hide();
    notInstalled->show();
  }
}

// The icons' looks are not built yet; an open software manager writes its rows
// from each new list.
void Mainwin::UpdateSoftwareIconStatus(bool bUpdateHTML) {
  if (bUpdateHTML) emit UpdateSoftwareInfo();
}

// The software manager at that software, and the list asked for again so that it
// shows the server's newest figures.
void Mainwin::OnDownloadSoftwareInfo(QString strSoftwareId) {
  ShowSoftwareBox();
  softwareBox_->slots_downloadSoftware(strSoftwareId);
  RequestSoftwareInfo();
}

void Mainwin::DownloadSoftware(QString) {}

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

void Mainwin::OnClickIcon_ka() {}
void Mainwin::OnClickIcon_kb() {}
void Mainwin::OnClickIcon_kc() {}
void Mainwin::OnClickIcon_kd() {}
void Mainwin::OnClickIcon_ke() {}
void Mainwin::OnClickIcon_kf() {}
void Mainwin::OnClickIcon_ka_disable() {}
void Mainwin::OnClickIcon_kb_disable() {}
void Mainwin::OnClickIcon_kc_disable() {}
void Mainwin::OnClickIcon_kd_disable() {}
void Mainwin::OnClickIcon_ke_disable() {}
void Mainwin::OnClickIcon_kf_disable() {}
