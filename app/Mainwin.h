// The program's one top-level window: the frameless shell around the generated
// widget tree "MainwinClass" (title bar, navigation row, tab area, icon bar), the
// tray icon with its menu, the show modes of the command line and the two window
// messages a second start or a first start with "exit" sends.
//
// Closing or hiding never ends the program: it stays in the tray until the tray's
// exit item or the quit message. Hidden means torn down: the tab pages and the
// software-manager window go with the hide; timers and tray keep running.
// GUI thread only, except SetHeartbeatAnswered / IsHeartbeatAnswered.
#pragma once

#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>
#include <QUrl>

#include <atomic>
#include <map>
#include <memory>

#include "app/WindowDrag.h"
#include "app/webtabs/TabPageAddresses.h"

class CommonNotice;
class QAction;
class QMenu;
class SoftwareBox;
class TabPages;
struct TabPageItem;

namespace Ui {
class MainwinClass;
}

namespace quillon {
class Launcher;
}

class Mainwin : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the form, frameless with the rounded region, the tray, the connections,
  // the icon bar's first state and the four timers. Does not show the window.
  explicit Mainwin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~Mainwin() override;  // logs LogNormalExit's line last

  // "[Quillon自身相关]程序正常退出": the last line of a program that ended as it should.
  static void LogNormalExit();

  // The start mode: 1 "start" (the "exit" message is then obeyed), 2 "exit",
  // 3 "tray" (hidden); other values change nothing.
  void ShowWindow4CommandLine(int type);
  // show() or setVisible(false); the tray icon stays either way.
  void SetMainWindowVisible(bool show);

  // A window message's payload (cbData bytes): the text up to the first NUL.
  // "bingtotop" brings the window up with its home page; "exit" hides it when the
  // start mode is "start"; anything else is ignored.
  void OnCopyData(const QByteArray& data);
  // The quit message (the update box's): logs and quits the event loop.
  void OnQuitMessage();

  // Maximised geometry: the default screen's work area, one pixel wider and taller.
  static QRect MaximisedGeometry();

  // The periods of the four timers. A reminder's first period runs once; every
  // expiry after it comes `reminderRepeatMs` later.
  struct TimerIntervals {
    int heartbeatMs = 60000;
    int statusPollMs = 5000;
    int missingReminderFirstMs = 180000;
    int updateReminderFirstMs = 600000;
    int reminderRepeatMs = 60000;
  };
  // For windows constructed after the call (tests shorten them). GUI thread.
  static void SetTimerIntervals(const TimerIntervals& intervals);

  // What starts the clients of this window's icon bar; without one nothing starts.
  // The window keeps a reference. GUI thread.
  void SetLauncher(std::shared_ptr<quillon::Launcher> launcher);

  // The one member another thread touches (the server link's answer to a heartbeat,
  // which reaches it by name).
  Q_INVOKABLE void SetHeartbeatAnswered(bool answered);
  bool IsHeartbeatAnswered() const;

  // --- web tab pages (MainwinTabs.cpp) ---
  // Opens or selects the trading-software tab and clicks its inner frame `index`
  // (1 to 6); a tab still loading gets the click with its start-up scripts.
  void ActiveHQjYTabPage(int index);
  // Hands the software text to the open trading-software tab ("setvalstr").
  void PushSoftwareInfoToPage();

 signals:
  void signals_downloadSoftware(QString strObjId);
  void signals_PopupMsgDlg();
  void signals_UpdateSoftwareStatus(QString strSoftwareId);
  void UpdateSoftwareInfo();

 public slots:
  void OnHideMainWindow();
  void OnshowSmall();
  void OnshowMaxRestore();
  void OnshowSettingDlg();
  void OnshowSoftwareBoxWin();
  void OnDownloadSoftwareInfo(QString strSoftwareId);
  void OnshowSiteweb();
  void OnTabChanged(int index);
  void OnClickTabPageCloseBtn(int index);
  void OpenQuillon(bool bOpenMainPage = true);

 private slots:
  void iconActivated(QSystemTrayIcon::ActivationReason reason);

 public slots:
  void InsertTabPage_jyrj();
  void InsertTabPage_flashhq();
  void InsertTabPage_zx();
  void InsertTabPage_allnotice();
  void ZiXuanCode(QString strCode);
  void InsertTabItemsByPageClick(QString strIndex, QString strKey, QString strTabName);
  void DownloadSoftware(QString strObjId);
  void slots_ViewSoftwareInfos(QString strObjId);
  void SendReqToServer();
  void OnClickIcon_ka();
  void OnClickIcon_kb();
  void OnClickIcon_kc();
  void OnClickIcon_kd();
  void OnClickIcon_ke();
  void OnClickIcon_kf();
  void OnClickIcon_ka_disable();
  void OnClickIcon_kb_disable();
  void OnClickIcon_kc_disable();
  void OnClickIcon_kd_disable();
  void OnClickIcon_ke_disable();
  void OnClickIcon_kf_disable();
  void OnClickWebsite();
  void OnClickHqjy();
  void OnClickMyInfo();
  void OnClickjyrj();
  void OnClickMobilezq();
  void OnLinkClicked(QUrl url);
  void OnReceiveAutopushMsg(CommonNotice* pData);
  void OnSwitchSoftwareInfo(QString strObjId);
  void populateJavaScriptWindowObject();
  void LoadFinished(bool isLoad);
  void loadProgress(int progress);
  void UpdateSoftwareIconStatus(bool bUpdateHTML = true);
  void slots_DownloadQuillonUpdateFile();
  void slots_PopupMsgDlg();

 protected:
  void timerEvent(QTimerEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // The window manager's close (Alt+F4, the task bar): hides to the tray instead.
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateActions();
  void createTrayIcon();
  void ConnectUiSignals();
  void InitSoftwareIcons();
  // The installed program of the client `softId`, when it is a file of the client's
  // name in its install folder; anything else is not started.
  void StartClient(const QString& softId);
  void OpenHomePage();
  void RequestSoftwareInfo();
  // Shows the software-manager window, made and connected on first use.
  void ShowSoftwareBox();
  // Deletes the software-manager window; during a page call (which may have come
  // from that window's own page) it is hidden and cut off now and deleted from the
  // event loop.
  void DropSoftwareBox();
  void RequestPushSubscription();
  // --- timers (MainwinTimers.cpp) ---
  void StartTimers();
  // A heartbeat on the live connection; a reconnect when the last one went
  // unanswered, when there is no connection or when the send fails.
  void SendHeartbeat();
  // The install state of every record afresh; a change since the poll last looked
  // refreshes the icon bar and tells the software-manager window.
  void RefreshSoftwareStatus();
  // At most one notice each: a required client that is not installed (256), an
  // installed client that is out of date (257). Each record once per kind and run.
  void RemindMissingSoftware();
  void RemindSoftwareUpdate();
  // A reminder's expired timer gives way to one of the repeat period.
  void RestartReminderTimer(int& timerId);

  // Maximised or back to the geometry before: the flag, the geometry and which of
  // lab_max / lab_restore shows.
  void SetMaximised(bool maximised);

  std::unique_ptr<Ui::MainwinClass> ui_;  // the generated widget tree
  int heartbeatTimerId_ = 0;
  int statusPollTimerId_ = 0;
  int missingSoftwareTimerId_ = 0;
  int updateReminderTimerId_ = 0;
  std::atomic<bool> heartbeatAnswered_{true};
  TimerIntervals intervals_;  // as set when the window was made
  WindowDrag drag_;
  bool maximised_ = false;
  QRect normalGeometry_;  // where SetMaximised(false) puts the window back
  int startMode_ = 1;
  QAction* openAction_ = nullptr;        // child of the window
  QAction* exitAction_ = nullptr;        // child of the window
  QSystemTrayIcon* trayIcon_ = nullptr;  // child of the window
  QMenu* trayMenu_ = nullptr;            // child of the window
  std::unique_ptr<SoftwareBox> softwareBox_;  // the software-manager window, made on request
  bool softwareTextPushed_ = false;           // by the first icon refresh
  // The install state of each client when the status poll last looked: a change
  // that another reader of the registry (the software manager's page) wrote into
  // the record first is still a change for the icon bar.
  std::map<QString, int> polledStates_;
  std::shared_ptr<quillon::Launcher> launcher_;  // starts the icon bar's clients

  // --- web tab pages (MainwinTabs.cpp) ---
  // Opens or selects a tab through the tab set; a new page gets its bridge here,
  // which connects its view's signals.
  void InsertTabItems(const QString& key, const QString& url, const QString& title);
  void OpenTabPage(TabPage page);
  void SetUpTabView(TabPageItem& page);
  // The address under `key` of "pageurlinfo.ini.rar", in the system browser.
  void OpenSitePageInBrowser(const char* key);

  std::unique_ptr<TabPages> tabs_;  // over ui_->tabWidget
  int pendingIframeIndex_ = 1;      // the trading page's frame for its first start-up scripts
};
