/*
 * Makes keypad Enter reach the page as Return, using one Return event built at construction and
 * reused for every press.
 */
#include "app/webtabs/LXQWebView.h"

#include <QKeyEvent>

LXQWebView::LXQWebView(QWidget* parent)
    : QWebView(parent),
      returnPress_(std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), false, 1)) {}

LXQWebView::~LXQWebView() = default;

void LXQWebView::keyPressEvent(QKeyEvent* event) {
  // The Return copy goes first, then the original Enter event still passes through.
  if (event->key() == Qt::Key_Enter && returnPress_) QWebView::keyPressEvent(returnPress_.get());
  QWebView::keyPressEvent(event);
}
