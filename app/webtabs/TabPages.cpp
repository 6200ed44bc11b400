/*
 * Keeps the tab widget, the list of tab keys and the map of pages in step: Open adds to all three,
 * Close removes from all three at one tab position, and Clear empties them. Pages are taken out of
 * the map before their TabPageItem is destroyed, so lookups made while a view is going find
 * nothing.
 */
#include "app/webtabs/TabPages.h"

#include "app/webtabs/TabViewSettings.h"

#include <QTabWidget>
#include <QUrl>
#include <QWebFrame>
#include <QWebPage>

TabPages::TabPages(QTabWidget* tabs) : tabs_(tabs) {}

TabPages::~TabPages() { ClearTabPages(); }

TabPageItem* TabPages::Open(const QString& key, const QString& url, const QString& title) {
  if (!tabs_) return nullptr;
  // Null means the key already has a page; then its tab is only selected.
  QWidget* container = CreateTabPageIfAbsent(key, url);
  if (!container) {
    tabs_->setCurrentIndex(IndexOfTabKey(key));
    return nullptr;
  }
  tabs_->addTab(container, QString());
  tabs_->setTabText(tabs_->indexOf(container), title);
  keys_.push_back(key);
  tabs_->setCurrentIndex(IndexOfTabKey(key));
  // Looked up after selecting: the selection runs the window's handlers.
  TabPageItem* page = Find(key);
  if (!page) return nullptr;
  ApplyTabViewSettings(page->view);
  return page;
}

void TabPages::Close(int index) {
  if (!tabs_ || index < 0 || index >= keys_.size()) return;
  // Copied, since the key leaves the list before the page is removed.
  const QString key = keys_.at(index);
  tabs_->removeTab(index);
  RemoveTabKeyAt(index);
  // The page goes last, once its tab and its key are gone.
  RemoveTabPage(key);
}

void TabPages::Clear() {
  ClearTabPages();
  // Pages deleted during a page call leave their tabs behind until they go.
  if (tabs_) tabs_->clear();
  keys_.clear();
}

TabPageItem* TabPages::Find(const QString& key) const {
  const auto found = pages_.find(key);
  return found == pages_.end() ? nullptr : found->second.get();
}

TabPageItem* TabPages::FindByMainFrame(const QWebFrame* frame) const {
  if (!frame) return nullptr;
  for (const auto& entry : pages_) {
    TabPageItem* page = entry.second.get();
    // The view pointer clears when the view is deleted, so a page whose view is gone is passed
    // over.
    if (page->view && page->view->page()->mainFrame() == frame) return page;
  }
  return nullptr;
}

QString TabPages::TabKeyAt(int index) const { return keys_.value(index); }

QStringList TabPages::Keys() const {
  QStringList keys;
  for (const auto& entry : pages_) keys << entry.first;
  return keys;
}

QWidget* TabPages::CreateTabPageIfAbsent(const QString& key, const QString& url) {
  if (pages_.count(key) != 0) return nullptr;
  auto page = std::make_unique<TabPageItem>(QUrl(url));
  QWidget* container = page->container;
  pages_.emplace(key, std::move(page));
  return container;
}

int TabPages::IndexOfTabKey(const QString& key) const {
  const int index = keys_.indexOf(key);
  return index < 0 ? 0 : index;
}

void TabPages::RemoveTabKeyAt(int index) {
  if (index >= 0 && index < keys_.size()) keys_.removeAt(index);
}

void TabPages::RemoveTabPage(const QString& key) {
  // Out of the map before it goes: a view may still report while it is deleted.
  auto page = pages_.extract(key);
}

void TabPages::ClearTabPages() {
  // The pages are moved out and the member cleared first, so pages_ is already empty while each
  // page's destructor runs.
  auto pages = std::move(pages_);
  pages_.clear();
  pages.clear();
}
