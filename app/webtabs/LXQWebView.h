// The web view of a tab. A keypad Enter reaches the page as a Return press followed
// by the Enter press (the firm's pages submit on Return); every other key passes
// through unchanged.
#pragma once

#include <QWebView>

#include <memory>

class QKeyEvent;

class LXQWebView : public QWebView {
 public:
  explicit LXQWebView(QWidget* parent = nullptr);
  ~LXQWebView() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // A plain Return press (no modifiers, no text, not repeated, count 1).
  std::unique_ptr<QKeyEvent> returnPress_;
};
