// The main window with the push notice manager: received notices go to the manager
// and come up as pop-ups whose buttons reach the window; hiding the window to the
// tray tells the manager that no pop-up holds the next one back.
#include "LogCapture.h"
#include "WaitUntil.h"
#include "app/Mainwin.h"
#include "app/SoftwareBox.h"
#include "net/CommonNotice.h"
#include "net/notices/PushmsgMgr.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

const bool kShortWaits = (CPushmsgMgr::SetWorkerWaits(20ms, 20ms), true);

QDialog* ShownNotice(const char* objectName) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String(objectName) && widget->isVisible()) return qobject_cast<QDialog*>(widget);
  }
  return nullptr;
}

CommonNotice* Reminder(int type, const char* softwareId) {
  auto* notice = new CommonNotice;
  notice->SetType(type);
  notice->strInfo1 = QLatin1String(softwareId);
  notice->strInfo2 = QStringLiteral("快速交易");
  notice->nCloseSecond = 86400;
  return notice;
}

TEST(MainwinNotices, AReceivedNoticeShowsAndItsDownloadButtonReachesTheWindow) {
  LogCapture log;
  Mainwin win;
  CPushmsgMgr::SetClock([] { return QTime(20, 0); });
  win.OnReceiveAutopushMsg(Reminder(NOTICE_TYPE_NEEDUPDATE, "12"));
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]塞到UI线程的浮出列表中，准备浮出提醒 end")), 1);

  QDialog* popup = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (popup = ShownNotice("pushmsgneedupdatenotice")) != nullptr; }, 20000));
  popup->findChild<QPushButton*>(QStringLiteral("btn_download"))->click();
  // The window answers with its software manager.
  const auto managers = QApplication::topLevelWidgets();
  EXPECT_TRUE(std::any_of(managers.begin(), managers.end(), [](QWidget* widget) {
    return qobject_cast<SoftwareBox*>(widget) && widget->isVisible();
  }));
  EXPECT_FALSE(popup->isVisible());
  CPushmsgMgr::SetClock(nullptr);
}

TEST(MainwinNotices, HidingTheWindowLetsTheNextNoticeComeWhileAPopupShows) {
  LogCapture log;
  Mainwin win;
  win.OnReceiveAutopushMsg(Reminder(NOTICE_TYPE_NEEDSETUP, "12"));
  ASSERT_TRUE(WaitUntil([] { return ShownNotice("pushmsgneedsetupnotice") != nullptr; }, 20000));
  CPushmsgMgr::SetClock([] { return QTime(20, 0); });
  win.OnReceiveAutopushMsg(Reminder(NOTICE_TYPE_NEEDUPDATE, "13"));

  win.OnHideMainWindow();
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]浮出窗口已关闭")), 1);
  EXPECT_TRUE(WaitUntil([] { return ShownNotice("pushmsgneedupdatenotice") != nullptr; }, 20000));
  EXPECT_NE(ShownNotice("pushmsgneedsetupnotice"), nullptr);
  CPushmsgMgr::SetClock(nullptr);
}

}  // namespace
