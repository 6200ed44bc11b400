/*
 * Wires a tab's view and this bridge to the main window, and turns each page-callable slot into a
 * call on the window through CallFromPage. The window and view are held by QPointer, so after
 * Detach clears the window, or the window is destroyed, every Forward hands CallFromPage a null
 * window. The view's load and link signals go straight to the window, and the bridge's four
 * signals are relayed as the window's own signals.
 */
#include "app/LXJsToCpp.h"

#include "app/Mainwin.h"
#include "app/webtabs/PageCallScope.h"
#include "app/webtabs/PageObject.h"

#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <utility>

// Either the window or the view may be destroyed first; each use reads the QPointers afresh.
LXJsToCpp::LXJsToCpp(Mainwin* window, QWebView* view) : PageBridge(view), window_(window), view_(view) {
  // With a null window or view no connection is made and the bridge stays silent.
  if (!window || !view) return;
  connect(view, &QWebView::linkClicked, window, &Mainwin::OnLinkClicked);
  // The main frame emits this before any script of a new document runs, which is when the window
  // can install the bridge again.
  connect(view->page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, window,
          &Mainwin::populateJavaScriptWindowObject);
  connect(view, &QWebView::loadFinished, window, &Mainwin::LoadFinished);
  connect(view, &QWebView::loadProgress, window, &Mainwin::loadProgress);
  // Signal-to-signal connections: page script emitting these on the bridge re-emits them from the
  // window, so listeners connect to the window only.
  connect(this, &LXJsToCpp::signals_downloadSoftware, window, &Mainwin::signals_downloadSoftware);
  connect(this, &LXJsToCpp::signals_PopupMsgDlg, window, &Mainwin::signals_PopupMsgDlg);
  connect(this, &LXJsToCpp::signals_UpdateSoftwareStatus, window, &Mainwin::signals_UpdateSoftwareStatus);
  connect(this, &LXJsToCpp::UpdateSoftwareInfo, window, &Mainwin::UpdateSoftwareInfo);
}

void LXJsToCpp::Detach() {
  // With the window gone there is nothing to cut: Qt has already dropped every connection that
  // targeted it.
  if (Mainwin* window = window_.data()) {
    disconnect(this, nullptr, window, nullptr);
    // If the view is gone, its connections went with it.
    if (QWebView* view = view_.data()) {
      disconnect(view, nullptr, window, nullptr);
      // Disconnected on its own because this signal was connected from the frame, not from the
      // view.
      disconnect(view->page()->mainFrame(), nullptr, window, nullptr);
    }
  }
  // Cleared after the disconnects, which need the pointer; from here every Forward passes a null
  // window.
  window_.clear();
}

// Page script reaches the bridge by this name; changing it breaks every page that calls it.
void LXJsToCpp::Install(QWebFrame* frame, LXJsToCpp* bridge) { InstallPageObject(frame, bridge, QStringLiteral("LXJsToCpp")); }

// Params come from the slot and Args from the call, so they may differ: OpenQuillon() passes the
// literal true for a bool parameter.
template <typename... Params, typename... Args>
void LXJsToCpp::Forward(void (Mainwin::*slot)(Params...), Args&&... args) {
  CallFromPage(window_.data(), slot, std::forward<Args>(args)...);
}

void LXJsToCpp::OnHideMainWindow() { Forward(&Mainwin::OnHideMainWindow); }
void LXJsToCpp::OnshowSmall() { Forward(&Mainwin::OnshowSmall); }
void LXJsToCpp::OnshowMaxRestore() { Forward(&Mainwin::OnshowMaxRestore); }
// The dialog runs an event loop of its own: it opens once the page's call has
// returned, so that a tab closed while it is open is not destroyed under the script
// that is still waiting for it.
void LXJsToCpp::OnshowSettingDlg() {
  // Unlike the other slots this skips Forward; the functor's context is the window, so Qt discards
  // it if the window is destroyed before the queued call runs.
  if (Mainwin* window = window_.data())
    QMetaObject::invokeMethod(window, [window] { window->OnshowSettingDlg(); }, Qt::QueuedConnection);
}
void LXJsToCpp::OnshowSoftwareBoxWin() { Forward(&Mainwin::OnshowSoftwareBoxWin); }
void LXJsToCpp::OnDownloadSoftwareInfo(QString strSoftwareId) { Forward(&Mainwin::OnDownloadSoftwareInfo, strSoftwareId); }
void LXJsToCpp::OnshowSiteweb() { Forward(&Mainwin::OnshowSiteweb); }
void LXJsToCpp::OnTabChanged(int index) { Forward(&Mainwin::OnTabChanged, index); }
void LXJsToCpp::OnClickTabPageCloseBtn(int index) { Forward(&Mainwin::OnClickTabPageCloseBtn, index); }
void LXJsToCpp::OpenQuillon(bool bOpenMainPage) { Forward(&Mainwin::OpenQuillon, bOpenMainPage); }
// The argument-free overloads here and for UpdateSoftwareIconStatus let script call without a
// flag, which then counts as true.
void LXJsToCpp::OpenQuillon() { Forward(&Mainwin::OpenQuillon, true); }
void LXJsToCpp::InsertTabPage_jyrj() { Forward(&Mainwin::InsertTabPage_jyrj); }
void LXJsToCpp::InsertTabPage_flashhq() { Forward(&Mainwin::InsertTabPage_flashhq); }
void LXJsToCpp::InsertTabPage_zx() { Forward(&Mainwin::InsertTabPage_zx); }
void LXJsToCpp::InsertTabPage_allnotice() { Forward(&Mainwin::InsertTabPage_allnotice); }
void LXJsToCpp::ZiXuanCode(QString strCode) { Forward(&Mainwin::ZiXuanCode, strCode); }
void LXJsToCpp::InsertTabItemsByPageClick(QString strIndex, QString strKey, QString strTabName) {
  Forward(&Mainwin::InsertTabItemsByPageClick, strIndex, strKey, strTabName);
}
void LXJsToCpp::DownloadSoftware(QString strObjId) { Forward(&Mainwin::DownloadSoftware, strObjId); }
void LXJsToCpp::slots_ViewSoftwareInfos(QString strObjId) { Forward(&Mainwin::slots_ViewSoftwareInfos, strObjId); }
void LXJsToCpp::SendReqToServer() { Forward(&Mainwin::SendReqToServer); }
void LXJsToCpp::OnClickIcon_ka() { Forward(&Mainwin::OnClickIcon_ka); }
void LXJsToCpp::OnClickIcon_kb() { Forward(&Mainwin::OnClickIcon_kb); }
void LXJsToCpp::OnClickIcon_kc() { Forward(&Mainwin::OnClickIcon_kc); }
void LXJsToCpp::OnClickIcon_kd() { Forward(&Mainwin::OnClickIcon_kd); }
void LXJsToCpp::OnClickIcon_ke() { Forward(&Mainwin::OnClickIcon_ke); }
void LXJsToCpp::OnClickIcon_kf() { Forward(&Mainwin::OnClickIcon_kf); }
void LXJsToCpp::OnClickIcon_ka_disable() { Forward(&Mainwin::OnClickIcon_ka_disable); }
void LXJsToCpp::OnClickIcon_kb_disable() { Forward(&Mainwin::OnClickIcon_kb_disable); }
void LXJsToCpp::OnClickIcon_kc_disable() { Forward(&Mainwin::OnClickIcon_kc_disable); }
void LXJsToCpp::OnClickIcon_kd_disable() { Forward(&Mainwin::OnClickIcon_kd_disable); }
void LXJsToCpp::OnClickIcon_ke_disable() { Forward(&Mainwin::OnClickIcon_ke_disable); }
void LXJsToCpp::OnClickIcon_kf_disable() { Forward(&Mainwin::OnClickIcon_kf_disable); }
void LXJsToCpp::OnClickWebsite() { Forward(&Mainwin::OnClickWebsite); }
void LXJsToCpp::OnClickHqjy() { Forward(&Mainwin::OnClickHqjy); }
void LXJsToCpp::OnClickMyInfo() { Forward(&Mainwin::OnClickMyInfo); }
void LXJsToCpp::OnClickjyrj() { Forward(&Mainwin::OnClickjyrj); }
void LXJsToCpp::OnClickMobilezq() { Forward(&Mainwin::OnClickMobilezq); }
// Script calls land here; clicks the view reports go to the window through the constructor's
// connection instead.
void LXJsToCpp::OnLinkClicked(QUrl url) { Forward(&Mainwin::OnLinkClicked, url); }
void LXJsToCpp::OnSwitchSoftwareInfo(QString strObjId) { Forward(&Mainwin::OnSwitchSoftwareInfo, strObjId); }
void LXJsToCpp::populateJavaScriptWindowObject() { Forward(&Mainwin::populateJavaScriptWindowObject); }
void LXJsToCpp::LoadFinished(bool isLoad) { Forward(&Mainwin::LoadFinished, isLoad); }
void LXJsToCpp::loadProgress(int progress) { Forward(&Mainwin::loadProgress, progress); }
void LXJsToCpp::UpdateSoftwareIconStatus(bool bUpdateHTML) { Forward(&Mainwin::UpdateSoftwareIconStatus, bUpdateHTML); }
void LXJsToCpp::UpdateSoftwareIconStatus() { Forward(&Mainwin::UpdateSoftwareIconStatus, true); }
void LXJsToCpp::slots_DownloadQuillonUpdateFile() { Forward(&Mainwin::slots_DownloadQuillonUpdateFile); }
void LXJsToCpp::slots_PopupMsgDlg() { Forward(&Mainwin::slots_PopupMsgDlg); }
