// Mainwin: the four timers' periodic work and the server link's signals. The timers
// run with their intervals; their work is not built yet.
#include "app/Mainwin.h"

#include "net/ConnectMgr.h"
#include "net/PushRequest.h"
#include "net/notices/PushmsgMgr.h"
#include "platform/Log.h"
#include "software/CSoftwareMgr.h"
#include "software/CompareVersion.h"
#include "software/grabkitMgr.h"

void Mainwin::SetHeartbeatAnswered(bool answered) { heartbeatAnswered_.store(answered); }

bool Mainwin::IsHeartbeatAnswered() const { return heartbeatAnswered_.load(); }

void Mainwin::timerEvent(QTimerEvent* event) { QMainWindow::timerEvent(event); }

// A new live connection: the software list, then the subscription to notices.
void Mainwin::SendReqToServer() {
  RequestSoftwareInfo();
  RequestPushSubscription();
}

// Without a live connection the request is dropped; the next connection asks again.
void Mainwin::RequestSoftwareInfo() {
  SendPushRequest(CConnectMgr::GetInstance()->GetConnection(), SoftwareInfoRequest());
}

void Mainwin::RequestPushSubscription() {
  SendPushRequest(CConnectMgr::GetInstance()->GetConnection(), SubscribeRequest());
}

// The notice passes to the push notice manager, which shows or drops it.
void Mainwin::OnReceiveAutopushMsg(CommonNotice* pData) {
  QLOG_INFO(QStringLiteral("[主推相关]塞到UI线程的浮出列表中，准备浮出提醒 begin"));
  CPushmsgMgr::GetInstance(this)->AddPushmsg(pData);
  QLOG_INFO(QStringLiteral("[主推相关]塞到UI线程的浮出列表中，准备浮出提醒 end"));
}

// After the run's first software list: the program's own update pack, when the
// installed program is older than the newest version.
void Mainwin::slots_DownloadQuillonUpdateFile() {
  CSoftwareMgr* const software = CSoftwareMgr::GetInstance();
  const QString ownId = software->GetSoftwareInfoValue(QStringLiteral("SOFTWAREID_QUIL"));
  bool outOfDate = false;
  {
    std::lock_guard<std::recursive_mutex> lock(software->GetTableLock());
    const SoftwareInfo* record = software->FindSoftware(ownId);
    if (!record) return;
    outOfDate = CompareVersion(record->strInstalledVersion, record->strSoftVersion) == SOFT_STATE_NEED_UPDATE;
  }
  if (!outOfDate) return;
  CGrabkitMgr* const downloads = CGrabkitMgr::GetInstance();
  downloads->AddGrabkitProcess(ownId, PHASE_UPDATER);
  downloads->SetMainWindow(this);
}
