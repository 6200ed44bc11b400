// Mainwin: the web tab pages and the page bridge. The tab set (TabPages) keeps the
// pages, their keys and tabWidget together; here is what the window does with them.
// Every walk over the pages that runs page script walks a copy of their keys.
#include "app/Mainwin.h"

#include "app/CommonWindow.h"
#include "app/LXJsToCpp.h"
#include "app/SoftwareText.h"
#include "app/StockCodes.h"
#include "app/webtabs/FirmSites.h"
#include "app/webtabs/PageScript.h"
#include "app/webtabs/SitePageInfo.h"
#include "app/webtabs/TabPageItem.h"
#include "app/webtabs/TabPages.h"
#include "platform/Log.h"
#include "software/grabkitMgr.h"

#include <QDesktopServices>
#include <QPointer>
#include <QStringList>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSecurityOrigin>

void Mainwin::OpenHomePage() {
  QLOG_INFO(QStringLiteral("[Quillon自身相关]打开Quillon首页"));
  OpenTabPage(TabPage::Home);
}

void Mainwin::OpenTabPage(TabPage page) {
  const TabPageAddress address = CurrentTabPageAddress(page);
  InsertTabItems(address.key, address.url, address.title);
}

void Mainwin::InsertTabItems(const QString& key, const QString& url, const QString& title) {
  QLOG_INFO(QStringLiteral("[Quillon自身相关]Mainwin::InsertTabItems strUrl=%1").arg(url));
  if (TabPageItem* page = tabs_->Open(key, url, title)) SetUpTabView(*page);
}

void Mainwin::SetUpTabView(TabPageItem& page) { page.bridge = new LXJsToCpp(this, page.view); }

// --- opening tabs ---

void Mainwin::InsertTabPage_jyrj() { OpenTabPage(TabPage::TradingSoftware); }
void Mainwin::InsertTabPage_flashhq() { OpenTabPage(TabPage::FlashQuotes); }
void Mainwin::InsertTabPage_zx() { OpenTabPage(TabPage::MyStocks); }
void Mainwin::InsertTabPage_allnotice() { OpenTabPage(TabPage::AllNotices); }
void Mainwin::OnClickMobilezq() { OpenTabPage(TabPage::MobileSecurities); }

void Mainwin::InsertTabItemsByPageClick(QString, QString strKey, QString strTabName) {
  const TabPageAddress address = MakePageClickAddress(CGrabkitMgr::GetInstance()->SiteBaseUrl(), strKey, strTabName);
  InsertTabItems(address.key, address.url, address.title);
}

void Mainwin::OnClickWebsite() { OpenHomePage(); }
void Mainwin::OnClickHqjy() { InsertTabPage_flashhq(); }
void Mainwin::OnClickMyInfo() { InsertTabPage_zx(); }
void Mainwin::OnClickjyrj() { InsertTabPage_jyrj(); }

void Mainwin::OnClickTabPageCloseBtn(int index) {
  if (tabs_->TabKeyAt(index) == CurrentTabPageKey(TabPage::Home)) return;  // the home page stays
  tabs_->Close(index);
  if (tabs_->IsEmpty()) OpenHomePage();
}

// --- the trading-software page ---

void Mainwin::ActiveHQjYTabPage(int index) {
  InsertTabPage_jyrj();
  pendingIframeIndex_ = index;
  const QString key = CurrentTabPageKey(TabPage::TradingSoftware);
  TabPageItem* page = tabs_->Find(key);
  if (!page || !page->view) return;
  const QString script = PageFunctionCall(QStringLiteral("iframeclick"), QString::number(index));
  page->view->page()->mainFrame()->evaluateJavaScript(script);
  QLOG_INFO(QStringLiteral("[Quillon自身相关]Mainwin::ActiveHQjYTabPage tab url:%1, set js:%2").arg(key, script));
}

void Mainwin::PushSoftwareInfoToPage() {
  const QString text = CurrentSoftwareText();
  TabPageItem* page = tabs_->Find(CurrentTabPageKey(TabPage::TradingSoftware));
  if (!page || !page->view) return;
  page->view->page()->mainFrame()->evaluateJavaScript(PageFunctionCall(QStringLiteral("setvalstr"), text));
}

void Mainwin::LoadFinished(bool) {
  const QString tradingKey = CurrentTabPageKey(TabPage::TradingSoftware);
  const QString fontId = IsVistaOrLater() ? QStringLiteral("1") : QStringLiteral("2");
  QStringList keys;
  for (const QString& key : tabs_->Keys()) {
    if (!tabs_->Find(key)->initialised) keys << key;
  }
  // Page script may open or close tabs from inside these calls: each page is looked
  // up again before every script, and marked first so that a nested run skips it.
  for (const QString& key : keys) {
    TabPageItem* page = tabs_->Find(key);
    if (!page || page->initialised || !page->view) continue;
    page->initialised = true;
    const QPointer<QWebFrame> frame = page->view->page()->mainFrame();
    const auto stillOpen = [&] { return frame && tabs_->Find(key) == page; };
    frame->evaluateJavaScript(PageFunctionCall(QStringLiteral("changefontid"), fontId));
    if (key != tradingKey || !stillOpen()) continue;
    frame->evaluateJavaScript(PageFunctionCall(QStringLiteral("setvalstr"), CurrentSoftwareText()));
    if (!stillOpen()) continue;
    const QString script = PageFunctionCall(QStringLiteral("iframeclick"), QString::number(pendingIframeIndex_));
    frame->evaluateJavaScript(script);
    QLOG_INFO(QStringLiteral("[Quillon自身相关]Mainwin::LoadFinished tab url:%1, set js:%2").arg(key, script));
    pendingIframeIndex_ = 1;
  }
}

void Mainwin::loadProgress(int) {}

// --- the bridge ---

void Mainwin::populateJavaScriptWindowObject() {
  // Only the document whose window object was just cleared, before any of its own
  // script runs: a live document could catch the bridge object on its way in.
  auto* frame = qobject_cast<QWebFrame*>(sender());
  const TabPageItem* page = tabs_->FindByMainFrame(frame);
  if (!page) return;
  const QWebSecurityOrigin origin = frame->securityOrigin();
  if (!FirmSites::FromConfig().Contains(origin.scheme(), origin.host(), origin.port())) {
    QLOG_INFO(QStringLiteral("[Quillon自身相关]页面不属于本公司网站, 不提供LXJsToCpp: %1://%2:%3")
                  .arg(origin.scheme(), origin.host())
                  .arg(origin.port()));
    return;
  }
  LXJsToCpp::Install(frame, qobject_cast<LXJsToCpp*>(page->bridge.data()));
}

void Mainwin::ZiXuanCode(QString strCode) { WriteStockCodes(strCode); }

// --- the system browser ---

void Mainwin::OnLinkClicked(QUrl url) {
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
    QLOG_INFO(QStringLiteral("[Quillon自身相关]只在浏览器中打开http/https链接, 已拒绝: %1")
                  .arg(QString::fromLatin1(url.toEncoded(QUrl::RemoveUserInfo))));
    return;
  }
  QDesktopServices::openUrl(url);
}

void Mainwin::OpenSitePageInBrowser(const char* key) { QDesktopServices::openUrl(QUrl::fromUserInput(SitePageValue(key))); }

void Mainwin::OnshowSiteweb() { OpenSitePageInBrowser("ZV_INDEX"); }
