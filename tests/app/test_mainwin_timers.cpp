// The main window's install-state poll and its two reminders, over a software table
// whose clients are laid out in a registry of the test's own. The push notice
// manager's worker never asks for a notice by itself: a test takes the queued ones
// with slots_ProcessPushmsg and reads them from the pop-up that shows.
#include "InstalledClients.h"
#include "LogCapture.h"
#include "WaitUntil.h"
#include "app/Mainwin.h"
#include "net/notices/PushmsgMgr.h"
#include "software/CSoftwareMgr.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

namespace {

using namespace std::chrono_literals;

const QString kAdded = QStringLiteral("[主推相关]增加浮出CPushmsgMgr::AddPushmsg");

QDialog* ShownPopup() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->objectName().startsWith(QLatin1String("pushmsg"))) {
      return qobject_cast<QDialog*>(widget);
    }
  }
  return nullptr;
}

// The oldest queued notice as "<pop-up>: <text>", its pop-up closed again; "" when
// the queue held none.
QString TakeNotice() {
  CPushmsgMgr::GetInstance()->slots_ProcessPushmsg();
  QDialog* popup = ShownPopup();
  if (!popup) return QString();
  const QString text = popup->objectName() + QStringLiteral(": ") +
                       popup->findChild<QLabel*>(QStringLiteral("pushmsg_content"))->text();
  popup->findChild<QPushButton*>(QStringLiteral("btn_close"))->click();
  return text;
}

// The clients of both reminder tests. Each test reads only its own kind of flag, so
// they may share one table.
void AddReminderClients() {
  Clients& clients = Clients::Get();
  clients.Add(QStringLiteral("1000"), QStringLiteral("Own"), QStringLiteral("1"), Installed::kNo);
  clients.Add(QStringLiteral("1001"), QStringLiteral("Own update"), QStringLiteral("1"), Installed::kOld);
  clients.Add(QStringLiteral("2001"), QStringLiteral("Alpha"), QStringLiteral("1"), Installed::kNo);
  clients.Add(QStringLiteral("2002"), QStringLiteral("Blank after"), QStringLiteral("1 "), Installed::kNo);
  clients.Add(QStringLiteral("2003"), QStringLiteral("Zero before"), QStringLiteral("01"), Installed::kNo);
  clients.Add(QStringLiteral("2004"), QStringLiteral("Optional"), QStringLiteral("0"), Installed::kNo);
  clients.Add(QStringLiteral("2005"), QStringLiteral("Current"), QStringLiteral("1"), Installed::kCurrent);
  clients.Add(QStringLiteral("2006"), QStringLiteral("Old optional"), QStringLiteral("0"), Installed::kOld);
  clients.Add(QStringLiteral("2007"), QStringLiteral("Beta"), QStringLiteral("1"), Installed::kNo);
}

bool Contains(const QString& notice, const char* popup, const char* name) {
  return notice.startsWith(QLatin1String(popup)) && notice.contains(QLatin1String(name));
}

// Each window's first reminder tick is one tick: it raises the first client not yet
// reminded and no more, and a later window goes on with the next one.
TEST(MainwinReminders, MissingRequiredClientsOneNoticePerTickNeverTwice) {
  AddReminderClients();
  LogCapture log;
  const char* const expected[] = {"Alpha", "Beta", nullptr};
  for (const char* name : expected) {
    Mainwin::TimerIntervals intervals = Quiet();
    intervals.missingReminderFirstMs = 20;
    Mainwin::SetTimerIntervals(intervals);
    const int before = log.Count(kAdded);
    Mainwin win;
    WaitUntil([&] { return log.Count(kAdded) > before; }, name ? 10000 : 500);
    WaitUntil([] { return false; }, 200);  // a second notice of the same tick would be here by now
    const QString notice = TakeNotice();
    if (name) {
      EXPECT_EQ(log.Count(kAdded), before + 1) << name;
      EXPECT_TRUE(Contains(notice, "pushmsgneedsetupnotice", name)) << notice.toStdString();
    } else {
      EXPECT_EQ(log.Count(kAdded), before);
      EXPECT_EQ(notice, QString());
    }
  }
}

// After the first tick the timer repeats: every out-of-date client gets its notice,
// required or not, and then nothing more comes.
TEST(MainwinReminders, OutOfDateClientsEachOnceThroughTheRepeatingTimer) {
  AddReminderClients();
  LogCapture log;
  Mainwin::TimerIntervals intervals = Quiet();
  intervals.updateReminderFirstMs = 20;
  intervals.reminderRepeatMs = 40;
  Mainwin::SetTimerIntervals(intervals);
  Mainwin win;
  ASSERT_TRUE(WaitUntil([&] { return log.Count(kAdded) >= 2; }));
  WaitUntil([] { return false; }, 500);
  EXPECT_EQ(log.Count(kAdded), 2);
  EXPECT_TRUE(Contains(TakeNotice(), "pushmsgneedupdatenotice", "Own update"));
  EXPECT_TRUE(Contains(TakeNotice(), "pushmsgneedupdatenotice", "Old optional"));
  EXPECT_EQ(TakeNotice(), QString());
}

// Clients installed, updated and removed while the program runs: every change of
// state gives one signal with the client's id, also several in one tick; a poll that
// finds nothing changed says nothing.
TEST(MainwinStatusPoll, EveryChangeOfInstallStateGivesOneSignal) {
  Clients& clients = Clients::Get();
  clients.Add(QStringLiteral("4001"), QStringLiteral("Gamma"), QStringLiteral("1"), Installed::kNo);
  clients.Add(QStringLiteral("4002"), QStringLiteral("Delta"), QStringLiteral("0"), Installed::kCurrent);
  LogCapture log;
  Mainwin::TimerIntervals intervals = Quiet();
  intervals.statusPollMs = 30;
  Mainwin::SetTimerIntervals(intervals);
  Mainwin win;
  QSignalSpy changed(&win, &Mainwin::signals_UpdateSoftwareStatus);
  auto ids = [&] {
    QStringList list;
    for (const QList<QVariant>& arguments : changed) list << arguments.at(0).toString();
    return list;
  };
  WaitUntil([] { return false; }, 300);
  EXPECT_EQ(changed.count(), 0);

  clients.Lay(QStringLiteral("4001"), Installed::kCurrent);
  ASSERT_TRUE(WaitUntil([&] { return changed.count() >= 1; }));
  EXPECT_EQ(clients.State(QStringLiteral("4001")), SOFT_STATE_LATEST);

  clients.Lay(QStringLiteral("4001"), Installed::kNo);
  clients.Lay(QStringLiteral("4002"), Installed::kOld);
  ASSERT_TRUE(WaitUntil([&] { return changed.count() >= 3; }));
  WaitUntil([] { return false; }, 300);
  EXPECT_EQ(ids(), QStringList({QStringLiteral("4001"), QStringLiteral("4001"), QStringLiteral("4002")}));
  EXPECT_EQ(clients.State(QStringLiteral("4002")), SOFT_STATE_NEED_UPDATE);
  const QString line = QStringLiteral("[软件信息相关]Mainwin::UpdateSoftwareIconStatus 软件安装情况变化，更新下端图片和软件管家状态 ");
  EXPECT_EQ(log.Count(line + QStringLiteral("begin")), 3);
  EXPECT_EQ(log.Count(line + QStringLiteral("end")), 3);
}

}  // namespace
