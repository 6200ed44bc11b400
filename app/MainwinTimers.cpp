// Mainwin: the four timers' periodic work (heartbeat, install-state poll, the two
// reminders) and the server link's signals. All on the GUI thread.
#include "app/Mainwin.h"

#include "net/CommonNotice.h"
#include "net/ConnectMgr.h"
#include "net/PushRequest.h"
#include "net/notices/PushmsgMgr.h"
#include "platform/Log.h"
#include "software/CSoftwareMgr.h"
#include "software/CompareVersion.h"
#include "software/grabkitMgr.h"

#include <QTimerEvent>

#include <memory>
#include <mutex>
#include <vector>

namespace {

Mainwin::TimerIntervals g_intervals;  // GUI thread

// Reminders never concern this id.
const QString kNoReminderId = QStringLiteral("1000");

std::vector<SoftwareInfo*> SnapshotTable(CSoftwareMgr& software) {
  std::vector<SoftwareInfo*> records;
  std::lock_guard<std::recursive_mutex> lock(software.GetTableLock());
  for (const auto& entry : software.GetSoftwareTable()) records.push_back(entry.second.get());
  return records;
}

// The first record, in table order, that is `due` and not yet reminded of `kind`:
// marked reminded and turned into a notice. Null when there is none.
template <class Due>
std::unique_ptr<CommonNotice> TakeReminder(int kind, bool SoftwareInfo::*reminded, Due due) {
  CSoftwareMgr& software = *CSoftwareMgr::GetInstance();
  std::unique_ptr<CommonNotice> notice;
  std::lock_guard<std::recursive_mutex> lock(software.GetTableLock());
  for (const auto& entry : software.GetSoftwareTable()) {
    SoftwareInfo& record = *entry.second;
    if (record.*reminded || record.strSoftId == kNoReminderId || !due(record)) continue;
    record.*reminded = true;
    notice = std::make_unique<CommonNotice>();
    notice->SetType(kind);
    notice->strInfo1 = record.strSoftId;
    notice->strInfo2 = record.strSoftName;
    notice->nCloseSecond = 86400;
    break;
  }
  return notice;
}

}  // namespace

void Mainwin::SetTimerIntervals(const TimerIntervals& intervals) { g_intervals = intervals; }

void Mainwin::StartTimers() {
  intervals_ = g_intervals;
  heartbeatTimerId_ = startTimer(intervals_.heartbeatMs);
  statusPollTimerId_ = startTimer(intervals_.statusPollMs);
  missingSoftwareTimerId_ = startTimer(intervals_.missingReminderFirstMs);
  updateReminderTimerId_ = startTimer(intervals_.updateReminderFirstMs);
}

void Mainwin::SetHeartbeatAnswered(bool answered) { heartbeatAnswered_.store(answered); }

bool Mainwin::IsHeartbeatAnswered() const { return heartbeatAnswered_.load(); }

void Mainwin::timerEvent(QTimerEvent* event) {
  const int id = event->timerId();
  if (id == heartbeatTimerId_) {
    SendHeartbeat();
  } else if (id == statusPollTimerId_) {
    RefreshSoftwareStatus();
  } else if (id == missingSoftwareTimerId_) {
    RemindMissingSoftware();
    RestartReminderTimer(missingSoftwareTimerId_);
  } else if (id == updateReminderTimerId_) {
    RemindSoftwareUpdate();
    RestartReminderTimer(updateReminderTimerId_);
  } else {
    QMainWindow::timerEvent(event);
  }
}

void Mainwin::RestartReminderTimer(int& timerId) {
  killTimer(timerId);
  timerId = startTimer(intervals_.reminderRepeatMs);
}

// One missed answer is enough: the flag is still false at the next tick. A tick
// sends whenever a connection exists, also right after asking for a reconnect: the
// old connection stays usable until the race has a new winner.
void Mainwin::SendHeartbeat() {
  CConnectMgr* const link = CConnectMgr::GetInstance();
  if (!IsHeartbeatAnswered()) {
    QLOG_INFO(QStringLiteral("[网络连接]心跳包发包和收包不匹配，说明连接有问题，重新连接"));
    link->ReConnectToServer();
  }
  N4Connection* const connection = link->GetConnection();
  if (!connection) {
    QLOG_INFO(QStringLiteral("[网络连接]发送心跳包时，发现pConn为NULL，调用重连"));
    link->ReConnectToServer();
    return;
  }
  // Cleared before the send: an answer that comes while Send returns is kept.
  const bool before = heartbeatAnswered_.exchange(false);
  if (SendPushRequest(connection, HeartbeatRequest()) < 0) {
    heartbeatAnswered_.store(before);
    QLOG_INFO(QStringLiteral("[网络连接]心跳包发送失败，调用重连"));
    link->ReConnectToServer();
  }
}

void Mainwin::RefreshSoftwareStatus() {
  CSoftwareMgr& software = *CSoftwareMgr::GetInstance();
  for (SoftwareInfo* record : SnapshotTable(software)) {
    QString softId;
    int before = 0;
    {
      std::lock_guard<std::recursive_mutex> lock(software.GetTableLock());
      softId = record->strSoftId;
      before = record->nState;
    }
    // What the poll saw last time, when it has looked at this client before.
    const auto seen = polledStates_.find(softId);
    if (seen != polledStates_.end()) before = seen->second;
    software.RefreshRecord(record);
    int now = 0;
    {
      std::lock_guard<std::recursive_mutex> lock(software.GetTableLock());
      now = record->nState;
    }
    polledStates_[softId] = now;
    if (now == before) continue;
    QLOG_INFO(QStringLiteral("[软件信息相关]Mainwin::UpdateSoftwareIconStatus 软件安装情况变化，更新下端图片和软件管家状态 begin"));
    UpdateSoftwareIconStatus(false);
    emit signals_UpdateSoftwareStatus(softId);
    QLOG_INFO(QStringLiteral("[软件信息相关]Mainwin::UpdateSoftwareIconStatus 软件安装情况变化，更新下端图片和软件管家状态 end"));
  }
}

void Mainwin::RemindMissingSoftware() {
  std::unique_ptr<CommonNotice> notice =
      TakeReminder(NOTICE_TYPE_NEEDSETUP, &SoftwareInfo::bMissingReminded, [](const SoftwareInfo& record) {
        return record.strInstallPro == QLatin1String("1") && record.nState == SOFT_STATE_NOT_INSTALLED;
      });
  if (notice) CPushmsgMgr::GetInstance(this)->AddPushmsg(notice.release());
}

void Mainwin::RemindSoftwareUpdate() {
  std::unique_ptr<CommonNotice> notice =
      TakeReminder(NOTICE_TYPE_NEEDUPDATE, &SoftwareInfo::bUpdateReminded,
                   [](const SoftwareInfo& record) { return record.nState == SOFT_STATE_NEED_UPDATE; });
  if (notice) CPushmsgMgr::GetInstance(this)->AddPushmsg(notice.release());
}

// A new live connection: the software list, then the subscription to notices. A
// heartbeat left unanswered on the connection before says nothing about this one.
void Mainwin::SendReqToServer() {
  SetHeartbeatAnswered(true);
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
