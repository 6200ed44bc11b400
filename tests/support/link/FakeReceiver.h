// Stands in for the main window as the link's receiver: the slots and the invokable
// the link reaches by name (CConnectMgr::ReceiverContract). Each counts its calls
// and notes one made off the GUI thread; the notices it is given are kept. Whether
// a new connection is also asked for the software list and subscribed, as the
// window does, is the test's choice.
#pragma once

#include "net/CommonNotice.h"

#include <QObject>

#include <memory>
#include <vector>

class FakeReceiver : public QObject {
  Q_OBJECT

 public:
  // What SendReqToServer does besides counting.
  enum class OnNewConnection {
    kCountOnly,
    kAskListAndSubscribe,  // the software-list and subscribe requests on the live connection
  };

  explicit FakeReceiver(OnNewConnection onNewConnection);

  Q_INVOKABLE void SetHeartbeatAnswered(bool answered);

  int sendReq = 0;
  bool heartbeatAnswered = false;
  int iconStatus = 0;
  int iconStatusNotTrue = 0;
  int downloadUpdate = 0;
  std::vector<std::unique_ptr<CommonNotice>> notices;
  int offGuiThread = 0;

 public slots:
  void SendReqToServer();
  void OnReceiveAutopushMsg(CommonNotice* notice);
  void UpdateSoftwareIconStatus(bool updateHtml);
  void slots_DownloadQuillonUpdateFile();

 private:
  void Note();

  const OnNewConnection onNewConnection_;
};
