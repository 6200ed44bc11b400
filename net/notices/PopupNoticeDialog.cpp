#include "net/notices/PopupNoticeDialog.h"

#include "net/notices/PushmsgMgr.h"
#include "platform/Log.h"
#include "platform/window/ScreenArea.h"
#include "platform/window/WindowRoutines.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

constexpr int kCornerSize = 6;
constexpr int kDefaultHoldMs = 60000;

std::int32_t HoldMilliseconds(int seconds) {
  if (seconds <= 0) return kDefaultHoldMs;
  return seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000;
}

}  // namespace

PopupNoticeDialog::PopupNoticeDialog(QWidget* parent) : QDialog(parent) {}

PopupNoticeDialog::~PopupNoticeDialog() = default;

void PopupNoticeDialog::FinishPopupWindow(QAbstractButton* closeButton) {
  // Tool: no task-bar entry. A notice does not take the keyboard from the user.
  setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_ShowWithoutActivating);
  SetRoundRegion(this, kCornerSize);
  connect(closeButton, &QAbstractButton::clicked, this, &PopupNoticeDialog::closeWindow);
}

bool PopupNoticeDialog::TakeNotice(QObject* mainWindow, CommonNotice* notice) {
  notice_.reset(notice);
  mainWindow_ = mainWindow;
  if (mainWindow == connectedWindow_) return false;
  if (connectedWindow_) disconnect(this, nullptr, connectedWindow_, nullptr);
  connectedWindow_ = mainWindow;
  return mainWindow != nullptr;
}

void PopupNoticeDialog::ConnectToMainWindow(const char* signal, const char* slot, Qt::ConnectionType type) {
  if (mainWindow_ && connect(this, signal, mainWindow_, slot, type)) return;
  // SIGNAL and SLOT texts begin with a digit that says which they are.
  QLOG_INFO(QStringLiteral("[主推相关]%1: the main window has no slot %2")
                .arg(QLatin1String(metaObject()->className()), QLatin1String(slot + 1)));
}

void PopupNoticeDialog::OpenMainWindow() {
  if (!mainWindow_) return;
  if (!QMetaObject::invokeMethod(mainWindow_, "OpenQuillon", Qt::DirectConnection, Q_ARG(bool, false))) {
    QLOG_INFO(QStringLiteral("[主推相关]%1: the main window has no slot OpenQuillon(bool)")
                  .arg(QLatin1String(metaObject()->className())));
  }
}

void PopupNoticeDialog::ShowAsPlainText(std::initializer_list<QLabel*> labels) {
  for (QLabel* label : labels) label->setTextFormat(Qt::PlainText);
}

void PopupNoticeDialog::QueueClicks(QAbstractButton* button, std::function<void()> action) {
  connect(button, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
    const std::uint64_t cycle = cycle_;
    // Context `this`: a click still queued when the dialog goes is dropped with it.
    QMetaObject::invokeMethod(
        this,
        [this, action, cycle] {
          if (showing_ && cycle_ == cycle) action();
        },
        Qt::QueuedConnection);
  });
}

int PopupNoticeDialog::Step() const { return std::max(1, static_cast<int>(static_cast<double>(height()) / steps_)); }

void PopupNoticeDialog::InitShowParam(int holdSeconds, int mode, int steps) {
  CPushmsgMgr::GetInstance()->SetPopupShowing(true);
  showing_ = true;
  ++cycle_;
  holdMs_ = HoldMilliseconds(holdSeconds);
  // A cycle that is still running keeps its timers and their one connection each.
  const auto make = [this](QTimer*& timer, const char* name, void (PopupNoticeDialog::*slot)()) {
    if (timer) return;
    timer = new QTimer(this);
    timer->setObjectName(QLatin1String(name));
    connect(timer, &QTimer::timeout, this, slot);
  };
  make(showTimer_, "showTimer", &PopupNoticeDialog::OnTimerShow);
  make(hideTimer_, "hideTimer", &PopupNoticeDialog::OnTimerHide);
  make(holdTimer_, "holdTimer", &PopupNoticeDialog::OnTimerHold);
  opacity_ = 1.0f;
  mode_ = static_cast<std::int16_t>(mode);
  steps_ = std::max(1, steps);

  const int W = GetScreenAvailWidth();
  const int H = GetScreenAvailHeight();
  if (mode_ & 0xf0) setWindowOpacity(opacity_);
  move(W - width(), Slides() ? H : H - height());

  showTimer_->stop();
  hideTimer_->stop();
  holdTimer_->stop();
  holdTimer_->setSingleShot(true);
  holdTimer_->setInterval(holdMs_);
  if (Slides()) {
    // Truncated: 17 / 10 gives a 1 ms tick.
    const int tickMs = std::max(0, static_cast<int>(static_cast<double>(mode_) / steps_));
    showTimer_->setInterval(tickMs);
    hideTimer_->setInterval(tickMs);
    showTimer_->start();
  } else {
    holdTimer_->start();
  }
}

void PopupNoticeDialog::OnTimerShow() {
  if (!showTimer_) return;
  const QPoint p = pos();
  const int top = GetScreenAvailHeight() - height();
  if (Slides() && p.y() > top) move(p.x(), std::max(top, p.y() - Step()));
  if (p.y() <= top) {
    showTimer_->stop();
    // Climbing back during the slide-out: the slide-out goes on when the cursor
    // leaves, without a new hold.
    if (!hideTimer_->isActive()) holdTimer_->start();
  }
  // Only raised: activating on every tick would take the keyboard from the user.
  raise();
}

void PopupNoticeDialog::OnTimerHold() {
  if (!holdTimer_) return;
  if (Slides()) {
    hideTimer_->start();
  } else {
    closeWindow();
  }
}

void PopupNoticeDialog::OnTimerHide() {
  if (!hideTimer_) return;
  if (frameGeometry().contains(QCursor::pos())) {
    // Started once, not on every tick, so that its own ticks come.
    if (!showTimer_->isActive()) showTimer_->start();
    return;
  }
  showTimer_->stop();
  const QPoint p = pos();
  const int H = GetScreenAvailHeight();
  if (Slides() && p.y() < H) move(p.x(), std::min(H, p.y() + Step()));
  if (p.y() >= H) closeWindow();
}

void PopupNoticeDialog::StopAndDelete(QTimer*& timer) {
  if (!timer) return;
  timer->stop();
  disconnect(timer, nullptr, this, nullptr);
  // Later: this may run inside the timer's own timeout.
  timer->deleteLater();
  timer = nullptr;
}

void PopupNoticeDialog::closeWindow() {
  StopAndDelete(showTimer_);
  StopAndDelete(hideTimer_);
  StopAndDelete(holdTimer_);
  setVisible(false);
  if (!showing_) return;
  showing_ = false;
  CPushmsgMgr::GetInstance()->SetPopupShowing(false);
}

void PopupNoticeDialog::keyPressEvent(QKeyEvent* event) { event->accept(); }

void PopupNoticeDialog::closeEvent(QCloseEvent* event) {
  closeWindow();
  event->accept();
}
