/*
 * Runs the notice pipeline across threads. AddPushmsg queues a notice and opens the gate's queue
 * side; PushmsgThreadProc waits on the gate and emits a queued signal; slots_ProcessPushmsg then
 * takes one notice per signal and hands it to its kind's cached dialog. Waits, clock, launcher and
 * the single instance live in function statics, read only when a manager, dialog or trading-hours
 * check needs them. Each request takes at most one notice, so a dropped notice also costs a whole
 * cycle.
 */
#include "net/notices/PushmsgMgr.h"

#include "net/notices/PopupNoticeDialog.h"
#include "net/notices/pushmsgcompanynotice.h"
#include "net/notices/pushmsgneedsetupnotice.h"
#include "net/notices/pushmsgneedupdatenotice.h"
#include "net/notices/pushmsgsoftwarenotice.h"
#include "net/notices/pushmsgupdatenotice.h"
#include "net/notices/pushmsgzixunnotice.h"
#include "platform/CrashDump.h"
#include "platform/Log.h"

#include <QCoreApplication>

#include <type_traits>

namespace {

// What the manager passes every pop-up: slide with full opacity, in 10 ticks.
constexpr int kPopupMode = 17;
constexpr int kPopupSteps = 10;

using LauncherPtr = std::shared_ptr<quillon::Launcher>;

// Dialogs that start programs get the launcher.
template <class Dialog>
std::unique_ptr<PopupNoticeDialog> Make(const LauncherPtr& launcher) {
  // Of the shown dialogs only pushmsgswitchnotice has a constructor taking the launcher; the
  // others are made with their default parent.
  if constexpr (std::is_constructible_v<Dialog, LauncherPtr>) {
    return std::make_unique<Dialog>(launcher);
  } else {
    return std::make_unique<Dialog>();
  }
}

// One row per kind with a pop-up; any type missing from kKinds is dropped by the slot.
struct NoticeKind {
  int type;
  const char* shownLog;
  const char* droppedInTradingHoursLog;  // null: shown at any hour
  std::unique_ptr<PopupNoticeDialog> (*make)(const LauncherPtr& launcher);
};

const NoticeKind kKinds[] = {
    {NOTICE_TYPE_COMPANY, "[主推相关]浮出公司公告", nullptr, &Make<pushmsgcompanynotice>},
    {NOTICE_TYPE_UPDATE, "[主推相关]浮出软件升级", "[主推相关]目前是交易时间，软件升级浮出被过滤啦",
     &Make<pushmsgupdatenotice>},
    {NOTICE_TYPE_SWITCH, "[主推相关]浮出软件切换", nullptr, &Make<pushmsgswitchnotice>},
    {NOTICE_TYPE_ZIXUN, "[主推相关]浮出个股资讯", nullptr, &Make<pushmsgzixunnotice>},
    {NOTICE_TYPE_NEEDSETUP, "[主推相关]浮出必备软件提醒", nullptr, &Make<pushmsgneedsetupnotice>},
    {NOTICE_TYPE_NEEDUPDATE, "[主推相关]本地检测到某软件需要升级,浮出提醒",
     "[主推相关]本地检测到某软件需要升级，但在交易时间，浮出被过滤了", &Make<pushmsgneedupdatenotice>},
};

const NoticeKind* FindKind(int type) {
  for (const NoticeKind& kind : kKinds) {
    if (kind.type == type) return &kind;
  }
  return nullptr;
}

struct WorkerWaits {
  std::chrono::milliseconds beforeWait{6000};
  std::chrono::milliseconds afterWait{4000};
};

// Read only when GetInstance starts the worker, whose lambda copies both values, so a later
// SetWorkerWaits does not reach a running worker.
WorkerWaits& Waits() {
  static WorkerWaits waits;
  return waits;
}

std::function<QTime()>& Clock() {
  static std::function<QTime()> clock;
  return clock;
}

LauncherPtr& DialogLauncher() {
  static LauncherPtr launcher;
  return launcher;
}

CPushmsgMgr* instance = nullptr;

}  // namespace

void CPushmsgMgr::SetWorkerWaits(std::chrono::milliseconds beforeWait, std::chrono::milliseconds afterWait) {
  Waits() = {beforeWait, afterWait};
}

void CPushmsgMgr::SetClock(std::function<QTime()> now) { Clock() = std::move(now); }

void CPushmsgMgr::SetLauncher(std::shared_ptr<quillon::Launcher> launcher) { DialogLauncher() = std::move(launcher); }

CPushmsgMgr* CPushmsgMgr::GetInstance(QObject* mainWindow) {
  if (!instance) {
    // Published before the worker starts, so no thread meets a second manager.
    instance = new CPushmsgMgr(mainWindow);
    instance->StartThread(Waits().beforeWait, Waits().afterWait);
    // A test ends its application without `main`'s stop: the worker ends with it.
    qAddPostRoutine(&CPushmsgMgr::StopWorker);
  } else if (mainWindow && !instance->mainWindow_) {
    instance->mainWindow_ = mainWindow;
  }
  return instance;
}

void CPushmsgMgr::StopWorker() {
  // Both main and the post routine may call this: a second call sets the stop flag again and finds
  // the thread no longer joinable.
  if (instance) instance->StopThread();
}

CPushmsgMgr::CPushmsgMgr(QObject* mainWindow) : mainWindow_(mainWindow) {
  connect(this, &CPushmsgMgr::signals_ProcessPushmsg, this, &CPushmsgMgr::slots_ProcessPushmsg,
          Qt::QueuedConnection);
}

CPushmsgMgr::~CPushmsgMgr() = default;

void CPushmsgMgr::StartThread(std::chrono::milliseconds beforeWait, std::chrono::milliseconds afterWait) {
  worker_ = std::thread([this, beforeWait, afterWait] { PushmsgThreadProc(beforeWait, afterWait); });
}

void CPushmsgMgr::StopThread() {
  gate_.Stop();
  if (worker_.joinable()) worker_.join();
}

// Example with the defaults: while nothing shows and notices wait, a request goes out every 10 s
// (6 s, an open gate, 4 s); a notice arriving while a pop-up shows comes 4 s after it closes. Any
// false from the gate ends the loop so StopThread's join returns.
void CPushmsgMgr::PushmsgThreadProc(std::chrono::milliseconds beforeWait, std::chrono::milliseconds afterWait) {
  quillon::prepareThreadForCrashDump();
  while (gate_.Sleep(beforeWait)) {
    QLOG_INFO(QStringLiteral("[主推相关]进入等待WaitForMultipleObjects"));
    if (!gate_.WaitUntilOpen() || !gate_.Sleep(afterWait)) return;
    QLOG_INFO(QStringLiteral("[主推相关]出等待WaitForMultipleObjects"));
    emit signals_ProcessPushmsg();
  }
}

void CPushmsgMgr::AddPushmsg(CommonNotice* notice) {
  if (!notice) return;
  queue_.emplace_back(notice);
  QLOG_INFO(QStringLiteral("[主推相关]增加浮出CPushmsgMgr::AddPushmsg，目前的浮出队列个数为%1").arg(queue_.size()));
  gate_.SetQueueNotEmpty(true);
}

void CPushmsgMgr::SetPopupShowing(bool showing) {
  // The gate stores the inverse: true closes it, false lets a waiting worker go on to its
  // afterWait sleep.
  gate_.SetNoPopup(!showing);
  QLOG_INFO(showing ? QStringLiteral("[主推相关]浮出窗口正打开") : QStringLiteral("[主推相关]浮出窗口已关闭"));
}

bool CPushmsgMgr::IsTradingTime() const {
  return IsTradingTime(Clock() ? Clock()() : QTime::currentTime());
}

// Example: 11:30 is outside, 12:56 is inside, 15:00 is inside and 15:01 outside; seconds are
// ignored, so 11:29:59 still counts.
bool CPushmsgMgr::IsTradingTime(const QTime& time) {
  const int h = time.hour();
  const int m = time.minute();
  return (h >= 9 && (h < 11 || (h == 11 && m < 30))) || ((h > 12 || (h == 12 && m > 55)) && (h < 15 || (h == 15 && m == 0)));
}

void CPushmsgMgr::slots_ProcessPushmsg() {
  QLOG_INFO(QStringLiteral("[主推相关]目前浮出框的队列个数是：%1").arg(queue_.size()));
  // The queue side stays set after the last notice is taken; the first request that finds the
  // queue empty closes it, and the worker then waits for the next AddPushmsg.
  if (queue_.empty()) {
    gate_.SetQueueNotEmpty(false);
    return;
  }
  // A request the worker made before the pop-up now on screen came up (the GUI
  // thread was busy for its two waits): the notice waits for that pop-up's end.
  if (!gate_.NoPopup()) {
    QLOG_INFO(QStringLiteral("[主推相关]浮出窗口正打开，下一个浮出稍后"));
    return;
  }
  std::unique_ptr<CommonNotice> notice = std::move(queue_.front());
  queue_.pop_front();
  const NoticeKind* kind = FindKind(notice->nType);
  // An unknown type is freed here with the unique_ptr, and nothing shows.
  if (!kind) return;
  if (kind->droppedInTradingHoursLog && IsTradingTime()) {
    QLOG_INFO(QString::fromUtf8(kind->droppedInTradingHoursLog));
    return;
  }
  QLOG_INFO(QString::fromUtf8(kind->shownLog));
  // operator[] inserts a null entry at a kind's first notice; the dialog made then is reused for
  // every later notice of that kind.
  std::unique_ptr<PopupNoticeDialog>& dialog = dialogs_[kind->type];
  if (!dialog) dialog = kind->make(DialogLauncher());
  // Read before release(), which leaves notice null.
  const int holdSeconds = notice->nCloseSecond;
  dialog->SetNoticeInfo(mainWindow_, notice.release());
  dialog->InitShowParam(holdSeconds, kPopupMode, kPopupSteps);
  dialog->show();
}
