// A pop-up about one of the firm's client programs (kinds 32, 64, 256, 257): its
// notice's software id (strInfo1) is what its buttons hand to the main window,
// whose software manager then opens at that software.
#pragma once

#include "net/notices/PopupNoticeDialog.h"

#include <QString>

class ClientSoftwareNotice : public PopupNoticeDialog {
  Q_OBJECT

 signals:
  void OnDownloadSoftwareInfo(QString strSoftwareId);

 protected:
  using PopupNoticeDialog::PopupNoticeDialog;

  // Connects OnDownloadSoftwareInfo to the main window's slot of that signature.
  void ConnectDownloadToMainWindow(Qt::ConnectionType type = Qt::AutoConnection);
  // With a notice held: OnDownloadSoftwareInfo(strInfo1).
  void AskForDownload();
};
