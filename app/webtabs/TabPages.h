// The main window's tab set: its pages by tab key, the tab keys in tab order and
// the tab widget that shows them. The three change together and only here: a tab
// is opened in all three and closed in all three, so position i of the key list is
// always tab i of the widget. The window decides which tab to open or close (the
// home page rule, what a page's script is given); this only keeps the set.
//
// Pages are deleted as TabPageItem says (deferred while page script may be on the
// stack); a page is out of the set before it is deleted, so a view that reports
// while it goes finds nothing. GUI thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

#include "app/webtabs/TabPageItem.h"

class QTabWidget;
class QWebFrame;
class QWidget;

class TabPages {
 public:
  // The pages show in `tabs`, which the caller owns; no tab is added to it or
  // removed from it elsewhere. Once `tabs` is gone, nothing opens or closes.
  explicit TabPages(QTabWidget* tabs);
  ~TabPages();  // deletes every page; the tabs' widget is left as it is
  TabPages(const TabPages&) = delete;
  TabPages& operator=(const TabPages&) = delete;

  // Opens the tab of `key` loading `url`, titled `title`, with its view set up as
  // every tab view is (ApplyTabViewSettings), and selects it: the new page, for the
  // caller to connect. A key already open is only selected (neither reloaded nor
  // pointed at `url`): nullptr.
  TabPageItem* Open(const QString& key, const QString& url, const QString& title);

  // Closes tab `index`: its tab, its key and its page. Nothing for an index outside
  // the tabs.
  void Close(int index);

  // Closes every tab.
  void Clear();

  // The page open under `key`; nullptr when none.
  TabPageItem* Find(const QString& key) const;
  // The page whose view's main frame is `frame`; nullptr when none.
  TabPageItem* FindByMainFrame(const QWebFrame* frame) const;
  // The key of tab `index`; "" when out of range.
  QString TabKeyAt(int index) const;
  // Every open key, in the text order of the keys (UTF-16 code units), which is not
  // the tab order.
  QStringList Keys() const;
  bool IsEmpty() const { return pages_.empty(); }

 private:
  // The page made for `key` loading `url`, stored; its container for addTab.
  // nullptr when the key is open already.
  QWidget* CreateTabPageIfAbsent(const QString& key, const QString& url);
  int IndexOfTabKey(const QString& key) const;  // 0 when absent
  void RemoveTabKeyAt(int index);
  void RemoveTabPage(const QString& key);
  void ClearTabPages();

  QPointer<QTabWidget> tabs_;
  std::map<QString, std::unique_ptr<TabPageItem>> pages_;  // by tab key, in UTF-16 order
  QStringList keys_;                                       // position i is tab index i
};
