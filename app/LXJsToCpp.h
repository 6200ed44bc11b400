// The page bridge: the object a tab's page script reaches as "LXJsToCpp". Each tab
// page has its own, childless, and it offers exactly the main window's public slots
// and signals that page script may call, forwarding each call to the window. It is
// installed only into pages of the firm's own web sites (FirmSites), and page
// script never holds the object itself: Install puts a plain script object of
// forwarding functions into the page, so the QObject members every Qt object has
// (deleteLater, destroyed, objectName) stay out of reach.
//
// It is the page's one link to the window: it connects its view's signals to the
// window too, and Detach cuts both, so a page that goes (its view may report the
// end of its load as it is deleted) reaches the window no more.
//
// Every forwarded slot runs inside a PageCallScope, so a call that closes tabs or
// hides the window (and so deletes the calling page's view) defers the deletion;
// OnshowSettingDlg, whose dialog runs an event loop, is posted instead.
// GUI thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "app/webtabs/PageBridge.h"

class Mainwin;
class QWebFrame;
class QWebView;

class LXJsToCpp : public PageBridge {
  Q_OBJECT

 public:
  // A child of `view`; connects the view's linkClicked, loadFinished and
  // loadProgress and its main frame's javaScriptWindowObjectCleared to the window.
  LXJsToCpp(Mainwin* window, QWebView* view);

  // From now on every call does nothing and the view reports to the window no more
  // (its page is being closed).
  void Detach() override;

  // Gives the document just loaded into `frame` (its window object freshly
  // cleared, none of its script run yet) the script object "LXJsToCpp" whose
  // functions call `bridge`'s slots and signals by name.
  static void Install(QWebFrame* frame, LXJsToCpp* bridge);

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
  void OpenQuillon(bool bOpenMainPage);
  void OpenQuillon();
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
  void OnSwitchSoftwareInfo(QString strObjId);
  void populateJavaScriptWindowObject();
  void LoadFinished(bool isLoad);
  void loadProgress(int progress);
  void UpdateSoftwareIconStatus(bool bUpdateHTML);
  void UpdateSoftwareIconStatus();
  void slots_DownloadQuillonUpdateFile();
  void slots_PopupMsgDlg();

 private:
  // Calls `slot` of the window with `args` inside a PageCallScope; nothing when
  // detached or when the window is gone.
  template <typename... Params, typename... Args>
  void Forward(void (Mainwin::*slot)(Params...), Args&&... args);

  QPointer<Mainwin> window_;
  QPointer<QWebView> view_;
};
