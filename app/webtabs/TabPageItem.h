// One tab page of the main window: the tab's container widget ("Newtab") holding,
// in its layout ("HLayout_tab"), the web view ("webView") and, under the view, the
// page's own bridge object. Made and owned by the tab set (TabPages).
//
// Deleting it deletes the view, the layout and the container, which takes its tab
// out of the tab widget. While a page call runs (PageCallScope), the widgets are
// hidden and deleted from the event loop instead, since the calling page's script
// may be on the stack; its tab stays in the tab widget until then, so whoever
// deletes a page during a call also removes its tab.
#pragma once

#include <QHBoxLayout>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "app/webtabs/LXQWebView.h"
#include "app/webtabs/PageBridge.h"

struct TabPageItem {
  // Builds the container (no parent: addTab adopts it), its layout and the view, and
  // starts loading `url`.
  explicit TabPageItem(const QUrl& url);
  ~TabPageItem();
  TabPageItem(const TabPageItem&) = delete;
  TabPageItem& operator=(const TabPageItem&) = delete;

  QPointer<QWidget> container;
  QPointer<LXQWebView> view;     // child of the container
  QPointer<QHBoxLayout> layout;  // layout of the container
  bool initialised = false;      // the page's start-up scripts have run
  QPointer<PageBridge> bridge;   // child of the view; cut off on deletion
};
