// Mainwin: the web tab pages and the page bridge. One tab per tab key; the tab map,
// the tab key list and tabWidget change together. Deleting pages while page script
// may be on the stack is left to TabPageItem (deferred during a page call), and
// every walk over the tab map that runs page script walks a copy of its keys.
#include "app/Mainwin.h"
#include "ui_Mainwin.h"

#include "app/CommonWindow.h"
#include "app/FirmSites.h"
#include "app/LXJsToCpp.h"
#include "app/PageScript.h"
#include "app/SitePageInfo.h"
#include "app/SoftwareText.h"
#include "app/StockCodes.h"
#include "app/TabPageItem.h"
#include "app/TabViewSettings.h"
#include "platform/Log.h"
#include "software/grabkitMgr.h"

#include <QDesktopServices>
#include <QPointer>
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
  QWidget* container = CreateTabPageIfAbsent(key, url);
  if (!container) {
    ui_->tabWidget->setCurrentIndex(IndexOfTabKey(key));
    return;
  }
  ui_->tabWidget->addTab(container, QString());
  ui_->tabWidget->setTabText(ui_->tabWidget->indexOf(container), title);
  tabKeys_.push_back(key);
  ui_->tabWidget->setCurrentIndex(IndexOfTabKey(key));
  SetUpTabView(*tabPages_.at(key));
}

void Mainwin::SetUpTabView(TabPageItem& page) {
  LXQWebView* view = page.view;
  ApplyTabViewSettings(view);
  page.bridge = new LXJsToCpp(this, view);
  connect(view, &QWebView::linkClicked, this, &Mainwin::OnLinkClicked);
  connect(view->page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this,
          &Mainwin::populateJavaScriptWindowObject);
  connect(view, &QWebView::loadFinished, this, &Mainwin::LoadFinished);
  connect(view, &QWebView::loadProgress, this, &Mainwin::loadProgress);
}

QWidget* Mainwin::CreateTabPageIfAbsent(const QString& key, const QString& url) {
  if (tabPages_.count(key) != 0) return nullptr;
  auto page = std::make_unique<TabPageItem>(QUrl(url));
  QWidget* container = page->container;
  tabPages_.emplace(key, std::move(page));
  return container;
}

TabPageItem* Mainwin::FindTabPage(const QString& key) const {
  const auto found = tabPages_.find(key);
  return found == tabPages_.end() ? nullptr : found->second.get();
}

int Mainwin::IndexOfTabKey(const QString& key) const {
  const int index = tabKeys_.indexOf(key);
  return index < 0 ? 0 : index;
}

QString Mainwin::TabKeyAt(int index) const { return tabKeys_.value(index); }

void Mainwin::RemoveTabKeyAt(int index) {
  if (index >= 0 && index < tabKeys_.size()) tabKeys_.removeAt(index);
}

void Mainwin::RemoveTabPage(const QString& key) {
  // Out of the map before it goes: a view may still report while it is deleted.
  auto page = tabPages_.extract(key);
}

void Mainwin::ClearTabPages() {
  auto pages = std::move(tabPages_);
  tabPages_.clear();
  pages.clear();
}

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
  const QString key = TabKeyAt(index);
  if (key == CurrentTabPageKey(TabPage::Home)) return;  // the home page stays
  ui_->tabWidget->removeTab(index);
  RemoveTabKeyAt(index);
  RemoveTabPage(key);
  if (tabPages_.empty()) OpenHomePage();
}

// --- the trading-software page ---

void Mainwin::ActiveHQjYTabPage(int index) {
  InsertTabPage_jyrj();
  pendingIframeIndex_ = index;
  const QString key = CurrentTabPageKey(TabPage::TradingSoftware);
  TabPageItem* page = FindTabPage(key);
  if (!page || !page->view) return;
  const QString script = PageFunctionCall(QStringLiteral("iframeclick"), QString::number(index));
  page->view->page()->mainFrame()->evaluateJavaScript(script);
  QLOG_INFO(QStringLiteral("[Quillon自身相关]Mainwin::ActiveHQjYTabPage tab url:%1, set js:%2").arg(key, script));
}

void Mainwin::PushSoftwareInfoToPage() {
  const QString text = CurrentSoftwareText();
  TabPageItem* page = FindTabPage(CurrentTabPageKey(TabPage::TradingSoftware));
  if (!page || !page->view) return;
  page->view->page()->mainFrame()->evaluateJavaScript(PageFunctionCall(QStringLiteral("setvalstr"), text));
}

void Mainwin::LoadFinished(bool) {
  const QString tradingKey = CurrentTabPageKey(TabPage::TradingSoftware);
  const QString fontId = IsVistaOrLater() ? QStringLiteral("1") : QStringLiteral("2");
  QStringList keys;
  for (const auto& entry : tabPages_) {
    if (!entry.second->initialised) keys << entry.first;
  }
  // Page script may open or close tabs from inside these calls: each page is looked
  // up again before every script, and marked first so that a nested run skips it.
  for (const QString& key : keys) {
    TabPageItem* page = FindTabPage(key);
    if (!page || page->initialised || !page->view) continue;
    page->initialised = true;
    const QPointer<QWebFrame> frame = page->view->page()->mainFrame();
    const auto stillOpen = [&] { return frame && FindTabPage(key) == page; };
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
  if (!frame) return;
  for (const auto& entry : tabPages_) {
    TabPageItem& page = *entry.second;
    if (!page.view || page.view->page()->mainFrame() != frame) continue;
    const QWebSecurityOrigin origin = frame->securityOrigin();
    if (!FirmSites::FromConfig().Contains(origin.scheme(), origin.host(), origin.port())) {
      QLOG_INFO(QStringLiteral("[Quillon自身相关]页面不属于本公司网站, 不提供LXJsToCpp: %1://%2:%3")
                    .arg(origin.scheme(), origin.host())
                    .arg(origin.port()));
      return;
    }
    LXJsToCpp::Install(frame, page.bridge);
    return;
  }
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

void Mainwin::OnshowSiteweb() { QDesktopServices::openUrl(QUrl::fromUserInput(SitePageValue("ZV_INDEX"))); }
