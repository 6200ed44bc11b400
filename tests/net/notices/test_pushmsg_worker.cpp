// The push notice manager with its worker thread, its waits shortened: notices come
// one at a time, never while a pop-up shows, and dropped ones make way for the next.
#include "NoticeTesting.h"
#include "LogCapture.h"
#include "QStringPrinter.h"
#include "WaitUntil.h"
#include "net/notices/PushmsgMgr.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// This runs at static initialization, before any test touches the manager. It shortens both worker
// waits to 20 ms. The comma expression makes the call usable as a const bool initializer.
const bool kShortWaits = (CPushmsgMgr::SetWorkerWaits(20ms, 20ms), true);

QString Content(const PopupNoticeDialog* dialog) {
  return dialog->findChild<QLabel*>(QStringLiteral("pushmsg_content"))->text();
}

// Waits up to 20 s for exactly one visible notice, and fails on zero or two.
bool OneShown() {
  return WaitUntil([] { return VisibleNotices().size() == 1; }, 20000);
}

class PushmsgWorkerTest : public ::testing::Test {
 protected:
  // 20:00 lies outside trading hours, so no kind is dropped by the clock.
  void SetUp() override { CPushmsgMgr::SetClock([] { return QTime(20, 0); }); }
  void TearDown() override {
    CPushmsgMgr::SetClock(nullptr);
    for (PopupNoticeDialog* dialog : VisibleNotices()) dialog->closeWindow();
  }

  CPushmsgMgr* const manager = CPushmsgMgr::GetInstance();
  LogCapture log;
};

// Three notices are queued at once. Each must show alone and stay for 300 ms, many 20 ms worker
// cycles. Only the close button clicked by the test lets the next one through.
TEST_F(PushmsgWorkerTest, NoticesComeOneAtATimeNeverWhileAPopupShows) {
  const struct {
    int type;
    const char* name;
  } notices[] = {{NOTICE_TYPE_NEEDSETUP, "甲"}, {NOTICE_TYPE_NEEDUPDATE, "乙"}, {NOTICE_TYPE_NEEDSETUP, "丙"}};
  for (const auto& n : notices) manager->AddPushmsg(MakeNotice(n.type, QStringLiteral("12"), QString::fromUtf8(n.name)));

  for (const auto& n : notices) {
    SCOPED_TRACE(n.name);
    ASSERT_TRUE(OneShown());
    PopupNoticeDialog* const shown = VisibleNotices()[0];
    EXPECT_TRUE(Content(shown).contains(QString::fromUtf8(n.name)));
    // Many worker cycles pass: the notices behind it wait.
    QTest::qWait(300);
    ASSERT_EQ(VisibleNotices().size(), 1u);
    EXPECT_EQ(VisibleNotices()[0], shown);
    EXPECT_TRUE(Content(shown).contains(QString::fromUtf8(n.name)));
    shown->findChild<QPushButton*>(QStringLiteral("btn_close"))->click();
  }
  // One more cycle finds the queue empty.
  EXPECT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("[主推相关]目前浮出框的队列个数是：0")) > 0; }));
  EXPECT_TRUE(VisibleNotices().empty());
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]浮出窗口已关闭")), 3);
  // At least four waits are expected: one before each of the three notices and one for the cycle
  // that finds the queue empty.
  EXPECT_GE(log.Count(QStringLiteral("[主推相关]进入等待WaitForMultipleObjects")), 4);
}

TEST_F(PushmsgWorkerTest, DroppedNoticesAreFreedAndTheNextFollows) {
  // At 10:00, inside trading hours, the upgrade notice is dropped with its log and kind 7 has no
  // dialog. The needed-software notice is therefore the first one shown.
  CPushmsgMgr::SetClock([] { return QTime(10, 0); });
  manager->AddPushmsg(MakeNotice(NOTICE_TYPE_NEEDUPDATE, QStringLiteral("12"), QStringLiteral("交易时间")));
  manager->AddPushmsg(MakeNotice(7, QStringLiteral("12"), QStringLiteral("没有这种")));
  manager->AddPushmsg(MakeNotice(NOTICE_TYPE_NEEDSETUP, QStringLiteral("12"), QStringLiteral("必备")));
  ASSERT_TRUE(OneShown());
  EXPECT_TRUE(Content(VisibleNotices()[0]).contains(QStringLiteral("必备")));
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]本地检测到某软件需要升级，但在交易时间，浮出被过滤了")), 1);
}

TEST_F(PushmsgWorkerTest, WhenTheMainWindowHidesTheNextNoticeNeedNotWait) {
  manager->AddPushmsg(MakeNotice(NOTICE_TYPE_NEEDSETUP, QStringLiteral("12"), QStringLiteral("先")));
  ASSERT_TRUE(OneShown());
  manager->AddPushmsg(MakeNotice(NOTICE_TYPE_NEEDUPDATE, QStringLiteral("13"), QStringLiteral("后")));
  // Opening the gate lets the worker bring up the second notice while the first dialog still
  // shows.
  manager->SetPopupShowing(false);  // what hiding the main window says
  EXPECT_TRUE(WaitUntil([] { return VisibleNotices().size() == 2; }, 20000));
}

}  // namespace
