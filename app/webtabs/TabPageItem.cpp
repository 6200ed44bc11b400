#include "app/webtabs/TabPageItem.h"

#include "app/webtabs/PageCallScope.h"

TabPageItem::TabPageItem(const QUrl& url) {
  container = new QWidget();
  container->setObjectName(QStringLiteral("Newtab"));
  layout = new QHBoxLayout(container);
  layout->setObjectName(QStringLiteral("HLayout_tab"));
  layout->setSpacing(1);
  layout->setContentsMargins(1, 1, 1, 1);
  view = new LXQWebView(container);
  view->setObjectName(QStringLiteral("webView"));
  view->setUrl(url);
  layout->addWidget(view);
  initialised = false;
}

TabPageItem::~TabPageItem() {
  // Whatever the page's script or its view does from here on reaches nothing: a
  // view deleted while its page loads reports the end of the load as it goes.
  if (bridge) bridge->Detach();
  if (PageCallScope::Active()) {
    if (container) {
      container->hide();
      container->deleteLater();
    } else if (view) {
      view->hide();
      view->deleteLater();
    }
    return;
  }
  delete view;
  delete layout;
  delete container;
}
