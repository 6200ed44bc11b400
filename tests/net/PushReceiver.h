// Stands in for the main window as the receiver of the link's signals in the
// protocol tests: it sends the two requests of a new connection as the window does,
// keeps the notices it is given and counts the software-list signals.
#pragma once

#include "net/CommonNotice.h"
#include "net/ConnectMgr.h"
#include "net/PushRequest.h"

#include <QObject>

#include <memory>
#include <vector>

class PushReceiver : public QObject {
  Q_OBJECT

 public:
  Q_INVOKABLE void SetHeartbeatAnswered(bool) {}

  int sendReq = 0;
  int iconStatus = 0;
  int iconStatusNotTrue = 0;
  int downloadUpdate = 0;
  std::vector<std::unique_ptr<CommonNotice>> notices;

 public slots:
  void SendReqToServer() {
    ++sendReq;
    N4Connection* connection = CConnectMgr::GetInstance()->GetConnection();
    SendPushRequest(connection, SoftwareInfoRequest());
    SendPushRequest(connection, SubscribeRequest());
  }
  void OnReceiveAutopushMsg(CommonNotice* notice) { notices.emplace_back(notice); }
  void UpdateSoftwareIconStatus(bool updateHtml) {
    ++iconStatus;
    if (!updateHtml) ++iconStatusNotTrue;
  }
  void slots_DownloadQuillonUpdateFile() { ++downloadUpdate; }
};
