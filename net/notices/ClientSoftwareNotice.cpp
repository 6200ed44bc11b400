/*
 * Hands the held notice's software id to the main window through a signal, once that signal is
 * connected.
 */
#include "net/notices/ClientSoftwareNotice.h"

void ClientSoftwareNotice::ConnectDownloadToMainWindow(Qt::ConnectionType type) {
  ConnectToMainWindow(SIGNAL(OnDownloadSoftwareInfo(QString)), SLOT(OnDownloadSoftwareInfo(QString)), type);
}

void ClientSoftwareNotice::AskForDownload() {
  if (Notice()) emit OnDownloadSoftwareInfo(Notice()->strInfo1);
}
