// The push notice manager: queues the notices that reach the main window (pushed by
// the server, raised by the window's reminders) and shows them one at a time in the
// pop-up of their kind, with a pause between them. Upgrade notices (32) and
// reminders (257) are dropped during trading hours, 09:00-11:29 and 12:56-15:00
// every day; kinds without a pop-up are dropped.
//
// A worker thread decides when the next pop-up may come: it sleeps 6 s, waits until
// no pop-up shows while the queue may hold notices, sleeps 4 s, and asks the GUI
// thread (slots_ProcessPushmsg, queued) to show the oldest notice; forever, until
// StopWorker. A notice thus comes at least 4 s after the pop-up before it closed.
//
// Ownership: the manager owns a notice from AddPushmsg until it shows it (the
// notice passes to the kind's dialog) or drops it (freed at once). One dialog per
// kind, made at its kind's first notice and kept. The manager is never destroyed.
//
// Threads: everything but the worker runs on the GUI thread; the worker touches only
// the gate and the queued signal.
#pragma once

#include "net/CommonNotice.h"
#include "net/notices/PushmsgGate.h"

#include <QObject>
#include <QPointer>
#include <QTime>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <thread>

class PopupNoticeDialog;
namespace quillon {
class Launcher;
}

class CPushmsgMgr : public QObject {
  Q_OBJECT

 public:
  // The worker's two sleeps; the defaults are 6000 and 4000 ms. Takes effect for a
  // manager not yet created (tests shorten them before their first GetInstance).
  static void SetWorkerWaits(std::chrono::milliseconds beforeWait, std::chrono::milliseconds afterWait);
  // The local time of day the trading-hours rule reads; QTime::currentTime without
  // one. GUI thread.
  static void SetClock(std::function<QTime()> now);
  // What starts the programs a pop-up starts (the switch notice's installed client);
  // without one nothing starts. Takes effect for dialogs not yet made: `main` sets it
  // before the first notice. GUI thread.
  static void SetLauncher(std::shared_ptr<quillon::Launcher> launcher);

  // The one manager; GUI thread. The first call creates it, keeps `mainWindow`
  // (handed to every dialog as the receiver of its signals) and starts the worker.
  // A later call with a window while the one kept is gone keeps the new one. The
  // dialogs pass nothing.
  static CPushmsgMgr* GetInstance(QObject* mainWindow = nullptr);

  // Ends the worker (ask, wake, join), if there is a manager. `main` calls it once
  // the event loop has returned; the application's end calls it too.
  static void StopWorker();

  // Appends `notice` (owned from here on; null is ignored). GUI thread.
  void AddPushmsg(CommonNotice* notice);

  // true: a pop-up starts showing; false: it has closed, or the main window hid.
  void SetPopupShowing(bool showing);

  // Trading hours, now (by the clock) or at `time`.
  bool IsTradingTime() const;
  static bool IsTradingTime(const QTime& time);

 signals:
  void signals_ProcessPushmsg();

 public slots:
  // Shows (or drops) the oldest notice; an empty queue closes the gate's queue side.
  // While a pop-up shows it takes nothing: a request can be late.
  void slots_ProcessPushmsg();

 private:
  explicit CPushmsgMgr(QObject* mainWindow);
  ~CPushmsgMgr() override;  // never runs: the manager lives until the process ends
  void StartThread(std::chrono::milliseconds beforeWait, std::chrono::milliseconds afterWait);
  void PushmsgThreadProc(std::chrono::milliseconds beforeWait, std::chrono::milliseconds afterWait);
  void StopThread();

  QPointer<QObject> mainWindow_;
  PushmsgGate gate_;
  std::deque<std::unique_ptr<CommonNotice>> queue_;       // oldest first
  std::map<int, std::unique_ptr<PopupNoticeDialog>> dialogs_;  // by kind
  std::thread worker_;
};
