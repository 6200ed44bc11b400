// CGrabkitMgr: the start of a phase's connect race and the race's result.
#include "software/grabkitMgr.h"

#include "platform/Log.h"
#include "platform/SocketHandle.h"

namespace {

PhaseObjects& PhaseOf(DownloadProcess& record, int phase) {
  return phase == PHASE_UPDATER ? record.updater : record.normal;
}

}  // namespace

void CGrabkitMgr::AddGrabkitProcess(const QString& strObjId, int phase) {
  QLOG_INFO(QStringLiteral("[软件下载]CGrabkitMgr::AddGrabkitProcess begin  文件下载开始"));
  const PackChoice pack = ChoosePack(strObjId);
  if (!pack.usable) return;

  std::unique_ptr<speed_test, SpeedTestRelease> race(environment_.grabkit.new_speed_test());
  if (!race) {
    QLOG_INFO(QStringLiteral("[软件下载]CGrabkitMgr::AddGrabkitProcess 无法创建测速对象"));
    return;
  }
  const std::optional<ProxyInfo> proxy = ReadProxyInfo(connectInfo_.get(), environment_.proxyPassword);
  std::shared_ptr<const ServerConfigSet> settings = MakeServerConfigSet(ParseDownPathList(pack.downPath), proxy);
  KeepRaceSettings(settings);
  DownloadUserData* const user = NewUserData(strObjId, phase);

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
  race->start_speed_test(const_cast<N4Config**>(settings->configs.data()), settings->count(), settings->proxy.get(),
                         &CGrabkitMgr::speed_test_result, user);

  WithProcess(strObjId, [&](DownloadProcess& record) {
    PhaseObjects& objects = PhaseOf(record, phase);
    replaced.pServerConfigs = std::exchange(objects.pServerConfigs, std::move(settings));
    replaced.pSpeedTest = std::exchange(objects.pSpeedTest, std::move(race));
  });
  QLOG_INFO(phase == PHASE_UPDATER ? QStringLiteral("[软件下载]updater下载测速开始")
                                   : QStringLiteral("[软件下载]normal文件下载测速开始"));
  QLOG_INFO(QStringLiteral("[软件下载]CGrabkitMgr::AddGrabkitProcess end"));
}

// grabkit's reactor thread, under the race's lock: store the winner and hand the
// rest to the GUI thread.
void CGrabkitMgr::speed_test_result(int socket_handle, std::string ip, int port, int error_code, const char*,
                                    void* user) {
  if (error_code < 0) {
    QLOG_INFO(QStringLiteral("[软件下载]测速返回失败"));
    return;
  }
  const auto* const pair = static_cast<const DownloadUserData*>(user);
  if (!pair || !pair->owner) return;
  CGrabkitMgr* const self = pair->owner;
  const QString strObjId = QStringLiteral("%1").arg(pair->softId);
  const QString address = QString::fromStdString(ip);
  if (pair->phase == PHASE_UPDATER || pair->phase == PHASE_NORMAL) {
    QLOG_INFO(pair->phase == PHASE_UPDATER ? QStringLiteral("[软件下载]旗标文件下载，测速返回成功")
                                           : QStringLiteral("[软件下载]正式文件下载，测速返回成功"));
    auto winner = std::make_unique<SpeedTestWinner>(SpeedTestWinner{address, port, socket_handle});
    self->WithProcess(strObjId, [&](DownloadProcess& record) {
      winner.swap(PhaseOf(record, pair->phase).pWinner);  // the earlier winner leaves with `winner`
    });
    emit self->signals_start_file_download_process(strObjId, QString::number(pair->phase));
  } else if (pair->phase == PHASE_WEBSITE) {
    QLOG_INFO(QStringLiteral("[软件下载]web站点测速，返回成功"));
    // Only the address counts: the pages make connections of their own.
    quillon::closeSocketHandle(socket_handle);
    self->SetSiteBaseUrl(QStringLiteral("http://%1:%2").arg(address).arg(port));
  }
}
