#include "app/DownloadManagerSetup.h"

#include "app/CConfigManager.h"
#include "net/ConnectMgr.h"
#include "net/PushRequest.h"
#include "software/grabkitMgr.h"

CGrabkitMgr* StartDownloadManager(CConfigManager* configs) {
  CGrabkitMgr::Environment environment;
  environment.connectInfo = configs->GetConfig(QStringLiteral("connectinfo.ini"));
  environment.pageUrlInfo = configs->GetConfig(QStringLiteral("pageurlinfo.ini.rar"));
  environment.proxyPassword = &CConfigManager::GetProxyPassword;
  // Without a live connection the count is not reported.
  environment.sendDownloadCount = [](const QString& softId) {
    SendPushRequest(CConnectMgr::GetInstance()->GetConnection(), DownloadCountRequest(softId));
  };
  CGrabkitMgr::SetEnvironment(std::move(environment));
  return CGrabkitMgr::GetInstance();
}
