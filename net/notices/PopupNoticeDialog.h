// The pop-up that every notice dialog is: a frameless 260 by 170 tool window, above
// other windows and off the task bar, that slides up out of the bottom edge of the
// work area at its right-hand end, holds for the notice's time, slides back down and
// closes, and then tells the push notice manager that no pop-up shows.
//
// One cycle: SetNoticeInfo (the kind's), InitShowParam, show(). The slides tick
// every mode / steps ms (1 ms for the manager's 17 and 10), 1 / steps of the height
// a tick. While the cursor is on the pop-up during the slide-out it climbs back and
// stays up; once the cursor is off it, only the slide-out moves it, without a new
// hold. closeWindow() ends a cycle from any state (the close button, the kind's
// actions, the last slide-out tick); a new InitShowParam restarts a running cycle
// from below the bottom edge. Every cycle tells the manager once that it showed and
// once that it ended. The three timers exist only during a cycle.
//
// Each kind builds its form, calls FinishPopupWindow, and implements SetNoticeInfo.
// The dialog owns the notice it is given until the next one (or its destruction).
// Buttons whose clicks are queued (QueueClicks) act only in the cycle they were
// clicked in. GUI thread only.
#pragma once

#include "net/CommonNotice.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

class QAbstractButton;
class QLabel;
class QTimer;

class PopupNoticeDialog : public QDialog {
  Q_OBJECT

 public:
  ~PopupNoticeDialog() override;

  // Takes `notice` (the one held before is freed), keeps `mainWindow` as the
  // receiver of the dialog's signals and fills the form.
  virtual void SetNoticeInfo(QObject* mainWindow, CommonNotice* notice) = 0;

  // Starts a pop-up cycle: tells the manager a pop-up shows, puts the window just
  // below the bottom edge (sliding modes) or in its place (otherwise) and starts the
  // slide-in (sliding) or the hold. `mode`: low four bits non-zero slide; the next
  // four set the window fully opaque. Hold: seconds, 0 or less gives 60 s, capped
  // at what fits in an int of milliseconds. The caller then calls show().
  void InitShowParam(int holdSeconds, int mode, int steps);

 public slots:
  void OnTimerShow();   // one slide-in tick
  void OnTimerHide();   // one slide-out tick
  void OnTimerHold();   // the hold is over
  void closeWindow();   // ends the cycle: timers gone, hidden, the manager told

 protected:
  explicit PopupNoticeDialog(QWidget* parent);

  // After the kind's form is built: the pop-up window flags, the rounded shape,
  // and `closeButton` closing the pop-up.
  void FinishPopupWindow(QAbstractButton* closeButton);

  // Keeps `notice` and `mainWindow`. True when `mainWindow` is not null and not the
  // window this dialog is connected to: the caller then connects its signals to it.
  // So they are connected once per main window; those to another window are cut.
  bool TakeNotice(QObject* mainWindow, CommonNotice* notice);
  const CommonNotice* Notice() const { return notice_.get(); }
  // Frees the notice held; the dialog then holds none.
  void DropNotice() { notice_.reset(); }
  QObject* MainWindow() const { return mainWindow_; }

  // Connects this dialog's `signal` to the main window's `slot` (SIGNAL/SLOT
  // texts: the main window is reached by signature); a window without that slot
  // is logged.
  void ConnectToMainWindow(const char* signal, const char* slot, Qt::ConnectionType type = Qt::AutoConnection);
  // The main window's OpenQuillon(false): shown and activated without its home tab.
  void OpenMainWindow();

  // Labels that show server text: as it stands, never as markup.
  static void ShowAsPlainText(std::initializer_list<QLabel*> labels);

  // `button`'s clicks run `action` from the event loop, after the click is
  // handled, and only while the cycle it was clicked in still runs: a click queued
  // behind the end of its pop-up (or behind the next notice's start) does nothing.
  void QueueClicks(QAbstractButton* button, std::function<void()> action);

  // Keys that reach the dialog itself go nowhere: Escape does not close it.
  void keyPressEvent(QKeyEvent* event) override;
  // Closed from outside (the window manager): the cycle ends as with the close
  // button, so the next notice is not held back by a pop-up nobody sees.
  void closeEvent(QCloseEvent* event) override;

 private:
  bool Slides() const { return (mode_ & 0x0f) != 0; }
  int Step() const;
  void StopAndDelete(QTimer*& timer);

  QTimer* showTimer_ = nullptr;  // children of the dialog, during a cycle only
  QTimer* hideTimer_ = nullptr;
  QTimer* holdTimer_ = nullptr;
  float opacity_ = 1.0f;
  std::int16_t mode_ = 0;
  std::int32_t holdMs_ = 0;
  std::int32_t steps_ = 1;
  bool showing_ = false;  // between InitShowParam and the cycle's end
  std::uint64_t cycle_ = 0;  // counts the cycles started
  std::unique_ptr<CommonNotice> notice_;
  QPointer<QObject> mainWindow_;
  QPointer<QObject> connectedWindow_;
};
