/*
 * Fills CGrabkitMgr's environment from the configuration stores, the connection manager and one
 * shared system launcher, then builds the manager; also builds the update prompt, a closure that
 * creates its message box lazily.
 */
#include "app/DownloadManagerSetup.h"

#include "app/CConfigManager.h"
#include "app/LxMsgBox.h"
#include "app/Mainwin.h"
#include "net/ConnectMgr.h"
#include "net/PushRequest.h"
#include "platform/SystemLauncher.h"

CGrabkitMgr* StartDownloadManager(CConfigManager* configs) {
  CGrabkitMgr::Environment environment;
  environment.connectInfo = configs->GetConfig(QStringLiteral("connectinfo.ini"));
  environment.pageUrlInfo = configs->GetConfig(QStringLiteral("pageurlinfo.ini.rar"));
  // Passed as a function, so the manager reads the stored password whenever it calls it, not once
  // here.
  environment.proxyPassword = &CConfigManager::GetProxyPassword;
  // Without a live connection the count is not reported.
  environment.sendDownloadCount = [](const QString& softId) {
    SendPushRequest(CConnectMgr::GetInstance()->GetConnection(), DownloadCountRequest(softId));
  };
  // The same launcher reaches the manager directly and, through the prompt, the update box.
  auto launcher = std::make_shared<quillon::SystemLauncher>();
  environment.launcher = launcher;
  environment.promptOwnUpdate = MakeUpdatePrompt(launcher);
  CGrabkitMgr::SetEnvironment(std::move(environment));
  return CGrabkitMgr::GetInstance();
}

CGrabkitMgr::UpdatePrompt MakeUpdatePrompt(std::shared_ptr<quillon::Launcher> launcher) {
  // Shared by the copies of the prompt; the box goes with the last of them.
  auto box = std::make_shared<std::unique_ptr<LxMsgBoxDlg>>();
  return [launcher = std::move(launcher), box](const QString& updater, const QStringList& arguments,
                                               QObject* mainWindow) {
    // Created on the first prompt only; later prompts reuse this box and just give it a new
    // command.
    if (!*box) *box = std::make_unique<LxMsgBoxDlg>(launcher);
    (*box)->SetCommand(updater, arguments, qobject_cast<Mainwin*>(mainWindow));
    (*box)->ShowMsgBox();
  };
}
