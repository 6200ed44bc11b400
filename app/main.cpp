#include "app/CConfigManager.h"
#include "app/CommandLine.h"
#include "app/DownloadManagerSetup.h"
#include "app/LXApplication.h"
#include "app/Mainwin.h"
#include "app/StockCodes.h"
#include "net/ConnectMgr.h"
#include "net/notices/PushmsgMgr.h"
#include "platform/Log.h"
#include "platform/LogSetup.h"
#include "platform/MessageWindow.h"
#include "platform/MessageWindowLink.h"
#include "platform/QuitOnSignals.h"
#include "platform/SystemLauncher.h"
#include "platform/SingleInstanceLock.h"
#include "platform/window/DisplayLoss.h"
#include "resources/SkinResources.h"
#include "software/CSoftwareMgr.h"

#include <QWebSettings>

#include <memory>

namespace {
const QString kMainWindowTitle = QStringLiteral("ZarvaneQuillon");

// The program's end steps, before its normal-exit line, on either end. Downloads
// and races report on grabkit's thread, and the notice worker logs: none may reach
// the program while it is taken down, or its log once that is closed. The notice
// worker goes before the window, which it would ask for a pop-up; the window socket
// goes with the window.
void StopTheProgram(CGrabkitMgr* downloads, quillon::MessageWindow& messages) {
  downloads->StopLibrary();
  CPushmsgMgr::StopWorker();
  messages.close();
}

}  // namespace

int main(int argc, char* argv[]) {
  // Tested before the log is set up: a second instance appends to the running
  // instance's log instead of cutting it. A lock that cannot be had at all is
  // no reason to stay away: such a process goes on as the first instance.
  const quillon::SingleInstanceLock instanceLock(QStringLiteral("Quillon"));
  const bool firstInstance = instanceLock.state() != quillon::SingleInstanceLock::State::HeldElsewhere;

  // Qt's fallback would close the windows at a session save and cancel the logout
  // when the main window refuses (its close hides to the tray); there is nothing to
  // save, and the session's "die" ends the program (LXApplication::event).
  QGuiApplication::setFallbackSessionManagementEnabled(false);
  LXApplication app(argc, argv);
  const SkinResources skin;  // before Init loads the style sheet
  app.Init(firstInstance);
  QLOG_INFO(QStringLiteral("[Quillon自身相关]main start"));
  if (instanceLock.state() == quillon::SingleInstanceLock::State::Failed) {
    QLOG_INFO(QStringLiteral("[Quillon自身相关]single-instance lock unavailable: %1").arg(instanceLock.errorString()));
  }

  if (!firstInstance) {
    QLOG_INFO(QStringLiteral("[Quillon自身相关]已经有Quillon的实例存在，本实例退出"));
    if (StartModeOf(ReadCommandLine()) == kStartModeTray) {
      QLOG_INFO(QStringLiteral("quil has been started 2"));
      return 0;
    }
    quillon::MessageWindowLink link;
    if (link.find(kMainWindowTitle)) {
      QLOG_INFO(QStringLiteral("quil has been started 3"));
      if (!link.send(quillon::CopyData::fromText("bingtotop"))) {
        QLOG_INFO(QStringLiteral("[Quillon自身相关]bingtotop not delivered: %1").arg(link.errorString()));
      }
      QLOG_INFO(QStringLiteral("quil has been started 4"));
    }
    return 0;
  }
  QLOG_INFO(QStringLiteral("[Quillon自身相关]LXApplication initialize finished"));
  // From here on SIGTERM and SIGINT end the event loop (and so the program) cleanly.
  const quillon::QuitOnSignals quitOnSignals;

  // The locale codec stays as it is: here it decides how file names and arguments
  // are read. 8-bit text is converted from and to GBK where it crosses a boundary.

  QWebSettings* webSettings = QWebSettings::globalSettings();
  webSettings->setAttribute(QWebSettings::JavascriptEnabled, true);
  webSettings->setAttribute(QWebSettings::PluginsEnabled, true);
  webSettings->setAttribute(QWebSettings::JavascriptCanOpenWindows, true);
  webSettings->setAttribute(QWebSettings::DeveloperExtrasEnabled, true);

  const QString commandLine = ReadCommandLine();

  // The first configuration read loads all five files; the download manager gets
  // its stores from it.
  CConfigManager* const configs = CConfigManager::GetInstance();
  CSoftwareMgr::GetInstance()->SetSoftwareInfoConfig(configs->GetConfig(QStringLiteral("softwareinfo.ini.rar")));
  // The tabs of the window built next take the fastest web site once it is known.
  CGrabkitMgr* const downloads = StartDownloadManager(configs);
  downloads->StartWebsiteSpeedTest();
  // The switch notice's "切换" and the icon bar start the installed clients.
  const auto launcher = std::make_shared<quillon::SystemLauncher>();
  CPushmsgMgr::SetLauncher(launcher);

  Mainwin mainwin;
  mainwin.SetLauncher(launcher);
  // The window that a second start and a first start with "exit" find by its title.
  quillon::MessageWindow messages(mainwin.windowTitle());
  QObject::connect(&messages, &quillon::MessageWindow::copyDataReceived, &mainwin,
                   [&mainwin](const quillon::CopyData& message) { mainwin.OnCopyData(message.data); });
  if (!messages.listen()) {
    QLOG_INFO(QStringLiteral("[Quillon自身相关]window messages unavailable: %1").arg(messages.errorString()));
  }
  bool show = true;
  switch (StartModeOf(commandLine)) {
    case kStartModeStart:
      mainwin.ShowWindow4CommandLine(kStartModeStart);
      break;
    case kStartModeExit: {
      mainwin.ShowWindow4CommandLine(kStartModeExit);
      quillon::MessageWindowLink link;
      if (link.find(kMainWindowTitle)) link.send(quillon::CopyData::fromText("exit"));
      break;
    }
    case kStartModeTray:
      mainwin.ShowWindow4CommandLine(kStartModeTray);
      show = false;
      break;
    case kNoStartMode:
      break;
  }
  mainwin.SetMainWindowVisible(show);

  // The server link, with the main window as the receiver of its signals.
  CConnectMgr::SetSiteInfoConfig(configs->GetConfig(QStringLiteral("siteinfo.ini.rar")));
  CConnectMgr::SetStockCodesReader(&ReadStockCodes);
  CConnectMgr::GetInstance(&mainwin);

  // Should the X connection break, no window can be taken down: the program stops
  // as at a normal end and closes its log itself.
  const int code = quillon::execEndingCleanlyOnDisplayLoss(
      [&messages, downloads](quillon::DisplayEnd end, int xcbError) {
        const bool desktopGone = end == quillon::DisplayEnd::DesktopGone;
        QLOG_INFO((desktopGone ? QStringLiteral("[Quillon自身相关]与桌面的连接断开，程序退出，错误码:%1")
                               : QStringLiteral("[Quillon自身相关]与桌面的连接出错，桌面仍在，程序异常退出，错误码:%1"))
                      .arg(xcbError));
        StopTheProgram(downloads, messages);
        if (desktopGone) Mainwin::LogNormalExit();
        quillon::shutDownLog();
      });
  StopTheProgram(downloads, messages);
  return code;
}
