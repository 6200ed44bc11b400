/*
 * Maps each tab page through kPages to its configured path key and title, and joins base address
 * and path into the page's key and URL. The Current forms read the base from grabkit, the path
 * from the site page info and, for MyStocks only, the stored codes.
 */
#include "app/webtabs/TabPageAddresses.h"

#include "app/StockCodes.h"
#include "app/webtabs/SitePageInfo.h"
#include "software/grabkitMgr.h"

#include <QUrl>

namespace {

struct PageRow {
  TabPage page;
  const char* pathKey;
  const char* title;  // UTF-8
};

const PageRow kPages[] = {
    {TabPage::Home, "PAGE_INDEX", "Quillon首页"},
    {TabPage::TradingSoftware, "PAGE_HQJY", "交易软件"},
    {TabPage::FlashQuotes, "PAGE_FLASHHQ", "快速行情"},
    {TabPage::MyStocks, "PAGE_ZXINFO", "我的股票"},
    {TabPage::AllNotices, "PAGE_ALLNOTICE", "公告"},
    {TabPage::MobileSecurities, "PAGE_MOBILEZQ", "移动证券"},
};

const PageRow& RowOf(TabPage page) {
  for (const PageRow& row : kPages) {
    if (row.page == page) return row;
  }
  // A page missing from kPages falls back to the Home row.
  return kPages[0];
}

}  // namespace

const char* TabPagePathKey(TabPage page) { return RowOf(page).pathKey; }

TabPageAddress MakeTabPageAddress(TabPage page, const QString& base, const QString& path, const QString& codes) {
  // The key leaves out the codes query, so a MyStocks tab keeps its key when the codes change.
  const QString key = base + path;
  QString url = key;
  if (page == TabPage::MyStocks)
    url += QLatin1String("?codes=") + QString::fromLatin1(QUrl::toPercentEncoding(codes, ","));
  return TabPageAddress{key, url, QString::fromUtf8(RowOf(page).title)};
}

TabPageAddress MakePageClickAddress(const QString& base, const QString& path, const QString& title) {
  // Click addresses put "/zvsec" between base and path and use one text as both key and URL.
  const QString address = base + QLatin1String("/zvsec") + path;
  return TabPageAddress{address, address, title};
}

TabPageAddress CurrentTabPageAddress(TabPage page) {
  const QString codes = page == TabPage::MyStocks ? ReadStockCodes() : QString();
  return MakeTabPageAddress(page, CGrabkitMgr::GetInstance()->SiteBaseUrl(), SitePageValue(TabPagePathKey(page)), codes);
}

QString CurrentTabPageKey(TabPage page) { return CGrabkitMgr::GetInstance()->SiteBaseUrl() + SitePageValue(TabPagePathKey(page)); }
