/*
 * Records the calls the link makes on its receiver. Each slot first calls Note(), which counts a
 * call made off the application's main thread, and then updates its own counter.
 */
#include "FakeReceiver.h"

#include "net/ConnectMgr.h"
#include "net/PushRequest.h"

#include <QCoreApplication>
#include <QThread>

FakeReceiver::FakeReceiver(OnNewConnection onNewConnection) : onNewConnection_(onNewConnection) {}

void FakeReceiver::SetHeartbeatAnswered(bool answered) {
  Note();
  heartbeatAnswered = answered;
}

void FakeReceiver::SendReqToServer() {
  Note();
  ++sendReq;
  // Only kAskListAndSubscribe also sends the software-list and subscribe requests, on the
  // manager's current connection.
  if (onNewConnection_ != OnNewConnection::kAskListAndSubscribe) return;
  N4Connection* connection = CConnectMgr::GetInstance()->GetConnection();
  SendPushRequest(connection, SoftwareInfoRequest());
  SendPushRequest(connection, SubscribeRequest());
}

void FakeReceiver::OnReceiveAutopushMsg(CommonNotice* notice) {
  Note();
  // The notice is taken into a unique_ptr, so the receiver owns it and deletes it with the vector.
  notices.emplace_back(notice);
}

void FakeReceiver::UpdateSoftwareIconStatus(bool updateHtml) {
  Note();
  ++iconStatus;
  // Calls made with false are also counted apart.
  if (!updateHtml) ++iconStatusNotTrue;
}

void FakeReceiver::slots_DownloadQuillonUpdateFile() {
  Note();
  ++downloadUpdate;
}

void FakeReceiver::Note() {
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offGuiThread;
}
