// Mainwin: the four timers' periodic work and the server link's signals. The timers
// run with their intervals; their work and the server requests are not built yet
// (the requests are logged).
#include "app/Mainwin.h"

#include "platform/Log.h"

void Mainwin::SetHeartbeatAnswered(bool answered) { heartbeatAnswered_.store(answered); }

bool Mainwin::IsHeartbeatAnswered() const { return heartbeatAnswered_.load(); }

void Mainwin::timerEvent(QTimerEvent* event) { QMainWindow::timerEvent(event); }

void Mainwin::SendReqToServer() {
  QLOG_INFO(QStringLiteral("[Quillon自身相关]Mainwin::SendReqToServer: no server link yet"));
}

void Mainwin::RequestSoftwareInfo() {
  QLOG_INFO(QStringLiteral("[Quillon自身相关]Mainwin::RequestSoftwareInfo: no server link yet"));
}

void Mainwin::OnReceiveAutopushMsg(CommonNotice*) {}

void Mainwin::slots_DownloadQuillonUpdateFile() {}
