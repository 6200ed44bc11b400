/*
 * Tests that LXQWebView changes how one key reaches a page: a keypad Enter is delivered to the
 * page as two key-downs, while the listed other keys arrive as in a plain QWebView. Both views
 * load the same page, which records each keydown keyCode into a script array and focuses a text
 * box, and key events are sent straight to the view rather than through the window system.
 */
#include "app/webtabs/LXQWebView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWebFrame>

#include <gtest/gtest.h>

#include "QStringPrinter.h"

namespace {

void Load(QWebView& view) {
  view.setHtml(QStringLiteral("<body><input id='box'><script>var seen = [];"
                              "document.addEventListener('keydown', function (e) { seen.push(e.keyCode); });"
                              "document.getElementById('box').focus();</script></body>"));
  view.resize(200, 100);
  view.show();
}

// The keyCodes of the key-downs the page saw for one press and release, comma-separated.
QString PressesSeenFor(QWebView& view, Qt::Key key, const QString& text) {
  // Clearing seen first makes the result cover only this one press and release.
  view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("seen = [];"));
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(&view, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(&view, &release);
  return view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("seen.join(',')")).toString();
}

TEST(LXQWebView, KeypadEnterReachesThePageAsReturnThenEnter) {
  LXQWebView view;
  QWebView plain;
  Load(view);
  Load(plain);

  // The plain view reports a single 13 for keypad Enter, so the second 13 in the LXQWebView result
  // comes from its own handling.
  EXPECT_EQ(PressesSeenFor(plain, Qt::Key_Enter, QStringLiteral("\r")), QStringLiteral("13"));
  EXPECT_EQ(PressesSeenFor(view, Qt::Key_Enter, QStringLiteral("\r")), QStringLiteral("13,13"));
  // Every other key exactly as a plain view passes it.
  const struct {
    Qt::Key key;
    const char* text;
  } others[] = {{Qt::Key_Return, "\r"}, {Qt::Key_A, "a"}, {Qt::Key_Tab, ""}, {Qt::Key_Escape, ""}};
  for (const auto& other : others) {
    const QString text = QString::fromLatin1(other.text);
    EXPECT_EQ(PressesSeenFor(view, other.key, text), PressesSeenFor(plain, other.key, text)) << other.key;
  }
  // The stored Return carries no text: only the real presses type.
  EXPECT_EQ(view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("document.getElementById('box').value")),
            QStringLiteral("a"));
}

}  // namespace
