// Helpers for the notice pop-up tests: notices, a stand-in main window, and driving
// a pop-up's timers one tick at a time.
#pragma once

#include "net/CommonNotice.h"
#include "net/notices/PopupNoticeDialog.h"
#include "platform/Launcher.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <memory>
#include <type_traits>
#include <vector>

#include "FindChild.h"

inline CommonNotice* MakeNotice(int type, const QString& info1, const QString& info2, int seconds = 86400,
                                const QString& info3 = QString()) {
  auto* notice = new CommonNotice;
  notice->SetType(type);
  notice->strInfo1 = info1;
  notice->strInfo2 = info2;
  notice->strInfo3 = info3;
  notice->nCloseSecond = seconds;
  return notice;
}

// Stands in for the main window: the slots the dialogs reach by signature, each
// recording its calls.
class FakeMainWindow : public QObject {
  Q_OBJECT

 public:
  QStringList downloads;  // OnDownloadSoftwareInfo's software ids, in order
  QStringList calls;      // every slot's call, as "Slot(arguments)", in order
  int offGuiThread = 0;

 public slots:
  void OnDownloadSoftwareInfo(QString strSoftwareId) {
    Record(QStringLiteral("OnDownloadSoftwareInfo(%1)").arg(strSoftwareId));
    downloads << strSoftwareId;
  }
  void InsertTabItemsByPageClick(QString strIndex, QString strKey, QString strTabName) {
    Record(QStringLiteral("InsertTabItemsByPageClick(%1,%2,%3)").arg(strIndex, strKey, strTabName));
  }
  void OnSwitchSoftwareInfo(QString strObjId) { Record(QStringLiteral("OnSwitchSoftwareInfo(%1)").arg(strObjId)); }
  void OpenQuillon(bool bOpenMainPage) {
    Record(QStringLiteral("OpenQuillon(%1)").arg(bOpenMainPage ? "true" : "false"));
  }

 private:
  void Record(const QString& call) {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offGuiThread;
    calls << call;
  }
};

// The pop-up's timer of that name ("showTimer", "hideTimer", "holdTimer") if the
// running cycle has one; timers of an ended cycle are deleted first.
inline QTimer* CycleTimer(QObject& dialog, const char* name) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return dialog.findChild<QTimer*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

inline bool Running(QObject& dialog, const char* name) {
  const QTimer* timer = CycleTimer(dialog, name);
  return timer && timer->isActive();
}

// One timeout of that timer, as the event loop would deliver it, when it runs:
// a single-shot timer stops first. Answers whether it ran.
inline bool Fire(QObject& dialog, const char* name) {
  QTimer* timer = CycleTimer(dialog, name);
  if (!timer || !timer->isActive()) return false;
  if (timer->isSingleShot()) timer->stop();
  return QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
}

// A new pop-up of that class; one that starts programs gets no launcher.
template <class Dialog>
std::unique_ptr<PopupNoticeDialog> MakeDialog() {
  if constexpr (std::is_constructible_v<Dialog, std::shared_ptr<quillon::Launcher>>) {
    return std::make_unique<Dialog>(nullptr);
  } else {
    return std::make_unique<Dialog>();
  }
}

// Shows one notice as the manager does.
inline void ShowNotice(PopupNoticeDialog& dialog, QObject* mainWindow, CommonNotice* notice) {
  const int holdSeconds = notice->nCloseSecond;
  dialog.SetNoticeInfo(mainWindow, notice);
  dialog.InitShowParam(holdSeconds, 17, 10);
  dialog.show();
}

// The notice pop-ups on screen.
inline std::vector<PopupNoticeDialog*> VisibleNotices() {
  std::vector<PopupNoticeDialog*> shown;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<PopupNoticeDialog*>(widget);
    if (dialog && dialog->isVisible()) shown.push_back(dialog);
  }
  return shown;
}
