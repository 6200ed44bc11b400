// Where each tab page of the main window points: its tab key, the address loaded
// and its title. The tab key is the address loaded, except for the news page ("my
// stocks"), whose key leaves the "?codes=" query out so that it stays one tab
// whatever the codes.
#pragma once

#include <QString>

enum class TabPage { Home, TradingSoftware, FlashQuotes, MyStocks, AllNotices, MobileSecurities };

struct TabPageAddress {
  QString key;
  QString url;
  QString title;
};

// The page key of "sitepageinfo" that holds the page's path (e.g. "PAGE_INDEX").
const char* TabPagePathKey(TabPage page);

// The page from its parts: base + path, and for the news page "?codes=" + the codes,
// percent-encoded as a query value (',' kept as the separator).
TabPageAddress MakeTabPageAddress(TabPage page, const QString& base, const QString& path, const QString& codes);

// A page opened by page script or a notice: base + "/zvsec" + path.
TabPageAddress MakePageClickAddress(const QString& base, const QString& path, const QString& title);

// The page as the configuration gives it now: the base web address, the page's
// path and (news page only) the stored stock codes, all read afresh.
TabPageAddress CurrentTabPageAddress(TabPage page);

// The key of the page as the configuration gives it now.
QString CurrentTabPageKey(TabPage page);
