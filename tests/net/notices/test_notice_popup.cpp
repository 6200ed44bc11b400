// The pop-up cycle of a notice dialog, driven one timer tick at a time on the
// offscreen platform: where the pop-up is after each tick, which timer runs, and
// that the push notice manager hears of each cycle's end once.
#include "NoticeTesting.h"
#include "LogCapture.h"
#include "QStringPrinter.h"
#include "WaitUntil.h"
#include "net/notices/pushmsgneedsetupnotice.h"
#include "platform/window/ScreenArea.h"

#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>

namespace {

constexpr int kWidth = 260;
constexpr int kHeight = 170;
constexpr int kStep = 17;  // 170 / 10

const QString kOpened = QStringLiteral("[主推相关]浮出窗口正打开");
const QString kClosed = QStringLiteral("[主推相关]浮出窗口已关闭");

class NoticePopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    W = GetScreenAvailWidth();
    H = GetScreenAvailHeight();
    ASSERT_GT(H, kHeight);
    CursorAway();
  }

  void TearDown() override { dialog.closeWindow(); }

  // A notice, then the cycle with the manager's values, as the manager starts it.
  void Start(int holdSeconds = 5, int mode = 17, const QString& name = QStringLiteral("快速交易")) {
    dialog.SetNoticeInfo(nullptr, MakeNotice(NOTICE_TYPE_NEEDSETUP, QStringLiteral("12"), name, holdSeconds));
    dialog.InitShowParam(holdSeconds, mode, 10);
    dialog.show();
  }

  int Y() const { return dialog.pos().y(); }
  int Top() const { return H - kHeight; }
  void CursorAway() { QCursor::setPos(0, 0); }
  void CursorOnPopup() { QCursor::setPos(dialog.frameGeometry().center()); }

  // Slides in to full height and starts the hold (the eleventh show tick).
  void SlideIn() {
    for (int tick = 0; tick < 11; ++tick) ASSERT_TRUE(Fire(dialog, "showTimer")) << tick;
    ASSERT_TRUE(Running(dialog, "holdTimer"));
  }

  int W = 0;
  int H = 0;
  pushmsgneedsetupnotice dialog;
  LogCapture log;
};

TEST_F(NoticePopupTest, SlidesInHoldsSlidesOutAndClosesOnTheLastTick) {
  Start(5);
  EXPECT_EQ(log.Count(kOpened), 1);
  EXPECT_EQ(dialog.pos(), QPoint(W - kWidth, H));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(CycleTimer(dialog, "showTimer")->interval(), 1);
  EXPECT_FALSE(Running(dialog, "hideTimer"));
  EXPECT_FALSE(Running(dialog, "holdTimer"));

  // The cursor resting where the pop-up comes changes nothing while it slides in
  // and holds.
  QCursor::setPos(W - kWidth / 2, Top() + kHeight / 2);
  for (int tick = 1; tick <= 10; ++tick) {
    ASSERT_TRUE(Fire(dialog, "showTimer"));
    EXPECT_EQ(dialog.pos(), QPoint(W - kWidth, H - tick * kStep)) << "slide-in tick " << tick;
    EXPECT_FALSE(Running(dialog, "holdTimer")) << "slide-in tick " << tick;
  }
  // Full height: the hold starts one tick later.
  ASSERT_TRUE(Fire(dialog, "showTimer"));
  EXPECT_EQ(Y(), Top());
  EXPECT_FALSE(Running(dialog, "showTimer"));
  ASSERT_TRUE(Running(dialog, "holdTimer"));
  EXPECT_EQ(CycleTimer(dialog, "holdTimer")->interval(), 5000);
  EXPECT_TRUE(CycleTimer(dialog, "holdTimer")->isSingleShot());

  ASSERT_TRUE(Fire(dialog, "holdTimer"));
  ASSERT_TRUE(Running(dialog, "hideTimer"));
  CursorAway();
  for (int tick = 1; tick <= 10; ++tick) {
    ASSERT_TRUE(Fire(dialog, "hideTimer"));
    EXPECT_EQ(Y(), Top() + tick * kStep) << "slide-out tick " << tick;
    EXPECT_TRUE(dialog.isVisible()) << "slide-out tick " << tick;
  }
  EXPECT_EQ(log.Count(kClosed), 0);
  // Out of the work area: it closes on the next tick.
  ASSERT_TRUE(Fire(dialog, "hideTimer"));
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(log.Count(kClosed), 1);
  for (const char* timer : {"showTimer", "hideTimer", "holdTimer"}) {
    EXPECT_EQ(CycleTimer(dialog, timer), nullptr) << timer;
  }
  dialog.closeWindow();  // no cycle runs: the manager is not told again
  EXPECT_EQ(log.Count(kClosed), 1);
}

TEST_F(NoticePopupTest, TheCursorOnThePopupDuringTheSlideOutBringsItBackUp) {
  Start(5);
  SlideIn();
  ASSERT_TRUE(Fire(dialog, "holdTimer"));
  for (int tick = 0; tick < 3; ++tick) ASSERT_TRUE(Fire(dialog, "hideTimer"));
  ASSERT_EQ(Y(), Top() + 3 * kStep);

  CursorOnPopup();
  ASSERT_TRUE(Fire(dialog, "hideTimer"));
  EXPECT_EQ(Y(), Top() + 3 * kStep) << "the tick that sees the cursor does not move";
  // Climbing back: show ticks move it up, hide ticks keep watching and move nothing.
  for (int tick = 2; tick >= 0; --tick) {
    ASSERT_TRUE(Fire(dialog, "showTimer"));
    EXPECT_EQ(Y(), Top() + tick * kStep);
    ASSERT_TRUE(Fire(dialog, "hideTimer"));
    EXPECT_EQ(Y(), Top() + tick * kStep);
  }
  // At full height it stays up as long as the cursor does, without a new hold.
  for (int tick = 0; tick < 5; ++tick) {
    Fire(dialog, "showTimer");
    ASSERT_TRUE(Fire(dialog, "hideTimer"));
    EXPECT_EQ(Y(), Top());
  }
  EXPECT_FALSE(Running(dialog, "holdTimer"));

  // Off the pop-up, the slide-out goes on at once.
  CursorAway();
  ASSERT_TRUE(Fire(dialog, "hideTimer"));
  EXPECT_EQ(Y(), Top() + kStep);
  EXPECT_FALSE(Running(dialog, "showTimer"));
  EXPECT_FALSE(Running(dialog, "holdTimer"));
  ASSERT_TRUE(Fire(dialog, "hideTimer"));
  ASSERT_EQ(Y(), Top() + 2 * kStep);

  // The cursor leaves in the middle of a climb: from the next hide tick on only
  // the slide-out moves it.
  CursorOnPopup();
  ASSERT_TRUE(Fire(dialog, "hideTimer"));
  ASSERT_TRUE(Fire(dialog, "showTimer"));
  ASSERT_EQ(Y(), Top() + kStep);
  CursorAway();
  ASSERT_TRUE(Fire(dialog, "hideTimer"));
  EXPECT_EQ(Y(), Top() + 2 * kStep);
  EXPECT_FALSE(Fire(dialog, "showTimer"));
  for (int tick = 3; tick <= 10; ++tick) {
    ASSERT_TRUE(Fire(dialog, "hideTimer"));
    EXPECT_EQ(Y(), Top() + tick * kStep);
  }
  ASSERT_TRUE(Fire(dialog, "hideTimer"));
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(log.Count(kClosed), 1);
}

TEST_F(NoticePopupTest, TheCloseButtonDuringTheSlideInEndsAllMovement) {
  Start(5);
  for (int tick = 0; tick < 3; ++tick) ASSERT_TRUE(Fire(dialog, "showTimer"));
  const QPoint where = dialog.pos();

  dialog.findChild<QPushButton*>(QStringLiteral("lab_close"))->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(log.Count(kClosed), 1);
  for (const char* timer : {"showTimer", "hideTimer", "holdTimer"}) {
    EXPECT_EQ(CycleTimer(dialog, timer), nullptr) << timer;
  }
  // Neither the event loop nor a stray call moves or closes it again.
  QTest::qWait(50);
  dialog.OnTimerShow();
  dialog.OnTimerHide();
  dialog.OnTimerHold();
  EXPECT_EQ(dialog.pos(), where);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(log.Count(kClosed), 1);
}

TEST_F(NoticePopupTest, HoldTimes) {
  const struct {
    int seconds;
    int ms;
  } cases[] = {{5, 5000}, {0, 60000}, {-3, 60000}, {86400, 86400000}, {2147483, 2147483000}, {3000000, INT_MAX}};
  for (const auto& c : cases) {
    Start(c.seconds);
    ASSERT_NE(CycleTimer(dialog, "holdTimer"), nullptr);
    EXPECT_EQ(CycleTimer(dialog, "holdTimer")->interval(), c.ms) << c.seconds << " s";
    dialog.closeWindow();
  }
}

TEST_F(NoticePopupTest, ModeZeroShowsInPlaceAndClosesWhenTheHoldIsOver) {
  Start(5, 0);
  EXPECT_EQ(dialog.pos(), QPoint(W - kWidth, Top()));
  EXPECT_FALSE(Running(dialog, "showTimer"));
  ASSERT_TRUE(Running(dialog, "holdTimer"));
  ASSERT_TRUE(Fire(dialog, "holdTimer"));
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(log.Count(kClosed), 1);
}

TEST_F(NoticePopupTest, EscapeDoesNotCloseIt) {
  Start(5);
  SlideIn();
  dialog.activateWindow();
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(Running(dialog, "holdTimer"));
  EXPECT_EQ(log.Count(kClosed), 0);
}

TEST_F(NoticePopupTest, ClosedByTheWindowManagerItEndsItsCycle) {
  Start(86400);
  SlideIn();
  dialog.close();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(CycleTimer(dialog, "holdTimer"), nullptr);
  EXPECT_EQ(log.Count(kClosed), 1);
}

TEST_F(NoticePopupTest, ANewCycleBeforeTheEndRestartsFromBelowWithTheSameTimers) {
  Start(5);
  SlideIn();
  ASSERT_TRUE(Fire(dialog, "holdTimer"));
  ASSERT_TRUE(Fire(dialog, "hideTimer"));
  QTimer* const timers[] = {CycleTimer(dialog, "showTimer"), CycleTimer(dialog, "hideTimer"),
                            CycleTimer(dialog, "holdTimer")};

  Start(5, 17, QStringLiteral("新名字"));
  EXPECT_EQ(log.Count(kOpened), 2);
  EXPECT_EQ(dialog.pos(), QPoint(W - kWidth, H));
  EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("pushmsg_content"))->text().contains(QStringLiteral("新名字")));
  EXPECT_EQ(CycleTimer(dialog, "showTimer"), timers[0]);
  EXPECT_EQ(CycleTimer(dialog, "hideTimer"), timers[1]);
  EXPECT_EQ(CycleTimer(dialog, "holdTimer"), timers[2]);
  EXPECT_TRUE(Running(dialog, "showTimer"));
  EXPECT_FALSE(Running(dialog, "hideTimer"));
  EXPECT_FALSE(Running(dialog, "holdTimer"));
  // One connection per timer: a tick moves one step.
  ASSERT_TRUE(Fire(dialog, "showTimer"));
  EXPECT_EQ(Y(), H - kStep);

  // The cycles that ended unfinished tell the manager nothing; this one once.
  dialog.closeWindow();
  EXPECT_EQ(log.Count(kClosed), 1);
}

TEST_F(NoticePopupTest, TheRealTimersRunACycleToItsEnd) {
  Start(1);
  const QPoint full(W - kWidth, Top());
  EXPECT_TRUE(WaitUntil([&] { return dialog.pos() == full; }));
  EXPECT_TRUE(WaitUntil([&] { return !dialog.isVisible(); }));
  EXPECT_EQ(log.Count(kClosed), 1);
}

}  // namespace
