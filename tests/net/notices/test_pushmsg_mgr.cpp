// The push notice manager on the GUI thread: which notices it shows, in which
// dialog, and which it drops, by kind and by the time of day. The worker stays
// asleep here (see quiet_worker.cpp): the tests ask for each notice themselves.
#include "NoticeTesting.h"
#include "LogCapture.h"
#include "QStringPrinter.h"
#include "net/notices/PushmsgMgr.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// One clock reading and whether IsTradingTime must call it trading hours.
struct Time {
  const char* hhmm;
  bool trading;
};

// Each edge of the two sessions appears from both sides: the last minute outside and the first
// minute inside. That puts four of the eight readings inside trading hours.
const Time kTimes[] = {{"08:59", false}, {"09:00", true}, {"11:29", true}, {"11:30", false},
                       {"12:55", false}, {"12:56", true}, {"15:00", true}, {"15:01", false}};

QTime At(const char* hhmm) { return QTime::fromString(QLatin1String(hhmm), QStringLiteral("hh:mm")); }

class PushmsgMgrTest : public ::testing::Test {
 protected:
  // The manager is a process-wide singleton shared by every test. TearDown puts back the real
  // clock and closes every dialog still showing, so the next test starts with no visible notice.
  void TearDown() override {
    CPushmsgMgr::SetClock(nullptr);
    for (PopupNoticeDialog* dialog : VisibleNotices()) dialog->closeWindow();
  }

  // Queues `notice` and asks for it as the worker would.
  void Process(CommonNotice* notice) {
    manager->AddPushmsg(notice);
    manager->slots_ProcessPushmsg();
  }

  // GetInstance always hands back the same instance, so the queue and the kind dialogs carry over
  // from test to test.
  CPushmsgMgr* const manager = CPushmsgMgr::GetInstance();
  LogCapture log;
};

// Adds midnight and a reading inside each session and each break to the edge readings.
TEST(TradingHours, FromNineToHalfPastElevenAndFromFourMinutesToOneToThree) {
  std::vector<Time> times(std::begin(kTimes), std::end(kTimes));
  times.insert(times.end(), {{"00:00", false}, {"10:00", true}, {"12:00", false}, {"13:30", true}, {"23:59", false}});
  for (const Time& t : times) EXPECT_EQ(CPushmsgMgr::IsTradingTime(At(t.hhmm)), t.trading) << t.hhmm;
}

// Every kind is run at each of the eight readings, and the expected outcome is derived per pair.
// For example, NOTICE_TYPE_UPDATE at 09:00 is dropped and logged, while at 08:59 it shows in
// pushmsgupdatenotice.
TEST_F(PushmsgMgrTest, UpgradesAreDroppedInTradingHoursOtherKindsShowOrNot) {
  struct Kind {
    int type;
    const char* dialog;           // null: never shown
    const char* shownLog;         // null: never shown
    const char* tradingHoursLog;  // null: shown at any hour
  };
  const Kind kinds[] = {
      {NOTICE_TYPE_ZIXUN, "pushmsgzixunnotice", "[主推相关]浮出个股资讯", nullptr},
      {NOTICE_TYPE_COMPANY, "pushmsgcompanynotice", "[主推相关]浮出公司公告", nullptr},
      {NOTICE_TYPE_UPDATE, "pushmsgupdatenotice", "[主推相关]浮出软件升级",
       "[主推相关]目前是交易时间，软件升级浮出被过滤啦"},
      {NOTICE_TYPE_SWITCH, "pushmsgsoftwarenotice", "[主推相关]浮出软件切换", nullptr},
      {NOTICE_TYPE_NEEDSETUP, "pushmsgneedsetupnotice", "[主推相关]浮出必备软件提醒", nullptr},
      {NOTICE_TYPE_NEEDUPDATE, "pushmsgneedupdatenotice", "[主推相关]本地检测到某软件需要升级,浮出提醒",
       "[主推相关]本地检测到某软件需要升级，但在交易时间，浮出被过滤了"},
      {0, nullptr, nullptr, nullptr},
      {1000, nullptr, nullptr, nullptr}};
  for (const Kind& kind : kinds) {
    int shownCount = 0;
    int droppedCount = 0;
    for (const Time& t : kTimes) {
      // The lambda holds t by reference. This is sound because the notice is processed in this
      // same iteration, and TearDown clears the clock.
      CPushmsgMgr::SetClock([&t] { return At(t.hhmm); });
      SCOPED_TRACE(testing::Message() << t.hhmm << " kind " << kind.type);
      Process(MakeNotice(kind.type, QStringLiteral("12"), QStringLiteral("快速交易")));
      // A notice is dropped only when its kind has a trading-hours log and the reading is inside
      // trading hours. It is shown only when its kind has a dialog and it was not dropped. Kinds 0
      // and 1000 are never shown.
      const bool dropped = kind.tradingHoursLog && t.trading;
      const bool shown = kind.dialog && !dropped;
      shownCount += shown;
      droppedCount += dropped;
      const std::vector<PopupNoticeDialog*> visible = VisibleNotices();
      // Asserting here keeps visible[0] in range below.
      ASSERT_EQ(visible.size(), shown ? 1u : 0u);
      if (shown) {
        EXPECT_EQ(visible[0]->objectName(), kind.dialog);
        // Closing the shown dialog lets the next reading start from an empty screen.
        visible[0]->closeWindow();
      }
    }
    SCOPED_TRACE(testing::Message() << "kind " << kind.type);
    // Kinds without a dialog are checked only for showing nothing.
    if (!kind.dialog) continue;
    // Four of the eight times lie in trading hours.
    EXPECT_EQ(shownCount, kind.tradingHoursLog ? 4 : 8);
    EXPECT_EQ(log.Count(QString::fromUtf8(kind.shownLog)), shownCount);
    if (kind.tradingHoursLog) {
      EXPECT_EQ(log.Count(QString::fromUtf8(kind.tradingHoursLog)), droppedCount);
    }
  }
}

// The hold of 7 seconds becomes a 7000 ms hold timer.
TEST_F(PushmsgMgrTest, ShowingANoticeStartsItsCycleInTheKindsOneDialog) {
  CPushmsgMgr::SetClock([] { return At("20:00"); });
  Process(MakeNotice(NOTICE_TYPE_NEEDUPDATE, QStringLiteral("12"), QStringLiteral("第一"), 7));
  ASSERT_EQ(VisibleNotices().size(), 1u);
  PopupNoticeDialog* const dialog = VisibleNotices()[0];
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]浮出窗口正打开")), 1);
  EXPECT_TRUE(Running(*dialog, "showTimer"));
  EXPECT_EQ(CycleTimer(*dialog, "holdTimer")->interval(), 7000);
  dialog->closeWindow();

  // A second notice of the same kind comes up in the very same dialog object, with its content
  // replaced.
  Process(MakeNotice(NOTICE_TYPE_NEEDUPDATE, QStringLiteral("13"), QStringLiteral("第二")));
  ASSERT_EQ(VisibleNotices().size(), 1u);
  EXPECT_EQ(VisibleNotices()[0], dialog);
  EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("pushmsg_content"))->text().contains(QStringLiteral("第二")));
}

// The null notice adds nothing and is not logged, so only sizes 1 and 2 appear. The queue size is
// logged before each take, as 2, then 1, then 0 on the empty call.
TEST_F(PushmsgMgrTest, TheQueueIsFirstInFirstOutAndAnEmptyOneShowsNothing) {
  for (const char* name : {"甲", "乙"}) {
    manager->AddPushmsg(MakeNotice(NOTICE_TYPE_NEEDSETUP, QStringLiteral("12"), QString::fromUtf8(name)));
  }
  manager->AddPushmsg(nullptr);
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]增加浮出CPushmsgMgr::AddPushmsg，目前的浮出队列个数为1")), 1);
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]增加浮出CPushmsgMgr::AddPushmsg，目前的浮出队列个数为2")), 1);
  EXPECT_EQ(log.Count(QStringLiteral("AddPushmsg")), 2);
  for (const char* name : {"甲", "乙"}) {
    manager->slots_ProcessPushmsg();
    ASSERT_EQ(VisibleNotices().size(), 1u);
    EXPECT_TRUE(VisibleNotices()[0]->findChild<QLabel*>(QStringLiteral("pushmsg_content"))->text().contains(
        QString::fromUtf8(name)));
    VisibleNotices()[0]->closeWindow();
  }
  manager->slots_ProcessPushmsg();
  EXPECT_TRUE(VisibleNotices().empty());
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]目前浮出框的队列个数是：2")), 1);
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]目前浮出框的队列个数是：0")), 1);
}

// With a pop-up showing, the second request leaves the new notice in the queue.
TEST_F(PushmsgMgrTest, ALateRequestWhileAPopupShowsTakesNothing) {
  CPushmsgMgr::SetClock([] { return At("20:00"); });
  Process(MakeNotice(NOTICE_TYPE_NEEDSETUP, QStringLiteral("12"), QStringLiteral("甲")));
  ASSERT_EQ(VisibleNotices().size(), 1u);
  PopupNoticeDialog* const first = VisibleNotices()[0];
  Process(MakeNotice(NOTICE_TYPE_NEEDUPDATE, QStringLiteral("13"), QStringLiteral("乙")));
  ASSERT_EQ(VisibleNotices().size(), 1u);
  EXPECT_EQ(VisibleNotices()[0], first);

  // Hidden to the tray, the main window says no pop-up holds the next one back.
  manager->SetPopupShowing(false);
  // Once told no pop-up shows, the manager brings up the queued notice in its own kind's dialog
  // beside the first one. The single show log proves it was shown only once.
  manager->slots_ProcessPushmsg();
  ASSERT_EQ(VisibleNotices().size(), 2u);
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]本地检测到某软件需要升级,浮出提醒")), 1);
}

TEST_F(PushmsgMgrTest, TheDialogsTellTheMainWindowOfTheManager) {
  // The manager keeps its window; once that is gone, the next window given to it.
  auto first = std::make_unique<FakeMainWindow>();
  // The first window is handed over and then destroyed, so the manager must let go of it.
  CPushmsgMgr::GetInstance(first.get());
  first.reset();
  FakeMainWindow second;
  FakeMainWindow third;
  // Whatever window is passed in, the same instance comes back. The second window replaces the
  // destroyed one, and the third is ignored.
  EXPECT_EQ(CPushmsgMgr::GetInstance(&second), manager);
  CPushmsgMgr::GetInstance(&third);

  Process(MakeNotice(NOTICE_TYPE_NEEDSETUP, QStringLiteral("12"), QStringLiteral("快速交易")));
  ASSERT_EQ(VisibleNotices().size(), 1u);
  QTest::mouseClick(VisibleNotices()[0]->findChild<QPushButton*>(QStringLiteral("btn_download")), Qt::LeftButton);
  // The download request reaches only the window the manager kept, and the click closes the
  // pop-up.
  EXPECT_EQ(second.downloads, QStringList{QStringLiteral("12")});
  EXPECT_TRUE(third.downloads.isEmpty());
  EXPECT_TRUE(VisibleNotices().empty());
}

}  // namespace
