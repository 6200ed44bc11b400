// CGrabkitMgr: the start of a phase's connect race and the race's result.
#include "software/grabkitMgr.h"

#include "platform/Log.h"
#include "platform/Socket.h"

namespace {

PhaseObjects& PhaseOf(DownloadProcess& record, int phase) {
  return phase == PHASE_UPDATER ? record.updater : record.normal;
}

// A pack's address list as the log shows it: a list may run to megabytes.
QString Shown(const QString& list) {
  constexpr int kShownChars = 512;
  return list.size() <= kShownChars ? list : list.left(kShownChars) + QStringLiteral("…");
}

}  // namespace

void CGrabkitMgr::AddGrabkitProcess(const QString& strObjId, int phase, unsigned generation) {
  QLOG_INFO(QStringLiteral("[软件下载]CGrabkitMgr::AddGrabkitProcess begin  文件下载开始"));
  // A restart whose process the user cancelled or started anew meanwhile.
  if (phase == PHASE_UPDATER && generation != 0 && Generation(strObjId) != generation) {
    QLOG_INFO(QStringLiteral("[软件下载]重新下载属于已取消的下载，不再下载"));
    return;
  }
  // A second click, a retry or a restart: the process running for the id ends
  // first, so two never download into the same folder.
  if (phase == PHASE_UPDATER && HasProcess(strObjId)) StopAndRemove(strObjId);
  PackChoice pack;
  if (phase == PHASE_UPDATER) {
    pack = ChoosePack(strObjId);
  } else {
    std::lock_guard<std::mutex> lock(processLock);
    const DownloadProcess* const record = CurrentLocked(strObjId, generation);
    // Cancelled: a process that is gone or replaced, or a record that no phase 1
    // started, races no more.
    if (!record) return;
    pack = record->pack;
  }
  if (!pack.usable) return;

  {
    std::lock_guard<std::mutex> lock(processLock);
    DownloadProcess& record = GetProcessLocked(strObjId);
    if (phase == PHASE_UPDATER) {
      record.generation = generations_[strObjId] = ++lastGeneration_;
      record.pack = pack;
    }
    generation = record.generation;
  }
  std::unique_ptr<speed_test, SpeedTestRelease> race(environment_.grabkit.new_speed_test());
  if (!race) {
    QLOG_INFO(QStringLiteral("[软件下载]CGrabkitMgr::AddGrabkitProcess 无法创建测速对象"));
    RetryOrGiveUp(strObjId, QString(), generation);  // nothing would ever report
    return;
  }
  const std::optional<ProxyInfo> proxy = ReadProxyInfo(connectInfo_.get(), environment_.proxyPassword);
  std::shared_ptr<const ServerConfigSet> settings = MakeServerConfigSet(ParseDownPathList(pack.downPath), proxy);
  KeepRaceSettings(settings);
  DownloadUserData* const user = NewUserData(strObjId, phase, generation);

  // What the phase's slots held before: released after the lock.
  PhaseObjects replaced;
  if (proxy) {
    WithProcess(strObjId, [&](DownloadProcess& record) {
      replaced.pProxyInfo = std::move(PhaseOf(record, phase).pProxyInfo);
      PhaseOf(record, phase).pProxyInfo = std::make_unique<ProxyInfo>(*proxy);
    });
    QLOG_INFO(QStringLiteral("[软件下载]代理连接测速"));
  } else {
    QLOG_INFO(QStringLiteral("[软件下载]无代理连接测速"));
  }
  const int servers = settings->count();
  const int started = race->start_speed_test(const_cast<N4Config**>(settings->configs.data()), servers,
                                             settings->proxy.get(), &CGrabkitMgr::speed_test_result, user);

  WithProcess(strObjId, [&](DownloadProcess& record) {
    PhaseObjects& objects = PhaseOf(record, phase);
    replaced.pServerConfigs = std::exchange(objects.pServerConfigs, std::move(settings));
    replaced.pSpeedTest = std::exchange(objects.pSpeedTest, std::move(race));
  });
  if (started != 0) {
    // A race that never started reports nothing: the download would wait for ever.
    // A list that gives no server (grabkit refuses a race of none) is named as
    // written, as an address that leaves the download folder is.
    if (servers == 0) {
      LogUnusableAddress(strObjId, Shown(pack.downPath));
    } else {
      QLOG_INFO(QStringLiteral("[软件下载]软件%1的下载测速无法开始，下载失败").arg(strObjId));
    }
    RetryOrGiveUp(strObjId, QString(), generation);
    return;
  }
  QLOG_INFO(phase == PHASE_UPDATER ? QStringLiteral("[软件下载]updater下载测速开始")
                                   : QStringLiteral("[软件下载]normal文件下载测速开始"));
  QLOG_INFO(QStringLiteral("[软件下载]CGrabkitMgr::AddGrabkitProcess end"));
}

// grabkit's reactor thread, under the race's lock: store the winner and hand the
// rest to the GUI thread.
void CGrabkitMgr::speed_test_result(int socket_handle, std::string ip, int port, int error_code, const char*,
                                    void* user) {
  const auto* const pair = static_cast<const DownloadUserData*>(user);
  if (error_code < 0) QLOG_INFO(QStringLiteral("[软件下载]测速返回失败"));
  if (!pair || !pair->owner) return;
  CGrabkitMgr* const self = pair->owner;
  const QString address = QString::fromStdString(ip);
  if (pair->phase == PHASE_WEBSITE) {
    if (error_code < 0) return;  // the web site keeps the address it has
    QLOG_INFO(QStringLiteral("[软件下载]web站点测速，返回成功"));
    quillon::closeSocket(socket_handle);  // only the address is wanted
    self->SetSiteBaseUrl(QStringLiteral("http://%1:%2").arg(address).arg(port));
    return;
  }
  if (pair->phase != PHASE_UPDATER && pair->phase != PHASE_NORMAL) return;
  if (error_code < 0) {
    self->OnRaceFailed(*pair);
    return;
  }
  QLOG_INFO(pair->phase == PHASE_UPDATER ? QStringLiteral("[软件下载]旗标文件下载，测速返回成功")
                                         : QStringLiteral("[软件下载]正式文件下载，测速返回成功"));
  const QString strObjId = QStringLiteral("%1").arg(pair->softId);
  auto winner = std::make_unique<SpeedTestWinner>(address, port, socket_handle);
  enum class Outcome { kStored, kRaceFailedBefore, kNotCurrent } outcome = Outcome::kNotCurrent;
  {
    std::lock_guard<std::mutex> lock(self->processLock);
    if (DownloadProcess* record = self->CurrentLocked(strObjId, pair->generation)) {
      PhaseObjects& objects = PhaseOf(*record, pair->phase);
      outcome = objects.bRaceFailed ? Outcome::kRaceFailedBefore : Outcome::kStored;
      if (outcome == Outcome::kStored) winner.swap(objects.pWinner);  // an earlier winner leaves with `winner`
    }
  }
  winner.reset();  // its socket, when no download took it, is closed here
  switch (outcome) {
    case Outcome::kStored:
      emit self->signals_start_file_download_process(strObjId, QString::number(pair->phase), pair->generation);
      return;
    case Outcome::kRaceFailedBefore:
      // Its failure already restarted the process or gave it up.
      QLOG_INFO(QStringLiteral("[软件下载]测速已返回失败，迟到的测速结果不再下载"));
      return;
    case Outcome::kNotCurrent:
      QLOG_INFO(QStringLiteral("[软件下载]测速结果属于已取消的下载，不再下载"));
      return;
  }
}

// No winner within the race's time-out: nothing else would ever report for the
// process, so this is a failed download of its phase. Once only per phase: a
// winner that still comes is closed (speed_test_result).
void CGrabkitMgr::OnRaceFailed(const DownloadUserData& pair) {
  const QString strObjId = QStringLiteral("%1").arg(pair.softId);
  {
    std::lock_guard<std::mutex> lock(processLock);
    DownloadProcess* const record = CurrentLocked(strObjId, pair.generation);
    if (!record) return;  // cancelled or started anew meanwhile
    PhaseObjects& objects = PhaseOf(*record, pair.phase);
    if (objects.bRaceFailed) return;
    objects.bRaceFailed = true;
  }
  RetryOrGiveUp(strObjId, QString(), pair.generation);
}
