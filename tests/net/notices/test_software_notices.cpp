// The pop-ups of the two notices the program raises itself: a required client that
// is not installed (256) and an installed client that is out of date (257): their
// texts and buttons, and what reaches the main window (their forms: the forms test).
#include "NoticeTesting.h"
#include "QStringPrinter.h"
#include "net/notices/pushmsgneedsetupnotice.h"
#include "net/notices/pushmsgneedupdatenotice.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Each row ties a notice type to its dialog class, so every test runs the same checks on both
// pop-ups; make gives a fresh dialog, and content is the expected template.
struct Kind {
  int type;
  const char* className;
  std::function<std::unique_ptr<SoftwareReminderNotice>()> make;
  const char* content;  // with %1 for the software name
};

const Kind kKinds[] = {
    {NOTICE_TYPE_NEEDSETUP, "pushmsgneedsetupnotice", [] { return std::make_unique<pushmsgneedsetupnotice>(); },
     "风险提醒：检测到您的机器未安装“%1”，为预防系统异常情况所带来的风险请下载安装，谢谢！"},
    {NOTICE_TYPE_NEEDUPDATE, "pushmsgneedupdatenotice", [] { return std::make_unique<pushmsgneedupdatenotice>(); },
     "系统检测到您的软件“%1”有新版本，请按照提示进行升级，谢谢！"},
};

TEST(SoftwareNoticeForm, TheContentShowsTheSoftwareNameAsPlainText) {
  // The second name holds markup, an ampersand and placeholder-like %2 %1. The expected text is
  // built with replace, so it matches only if the dialog inserts the name literally. The null
  // QString leaves the template with nothing in the name's place.
  const QString names[] = {QStringLiteral("快速交易"), QStringLiteral("<b>行情</b> & %2 %1"), QString()};
  for (const Kind& kind : kKinds) {
    // One dialog serves all three names, so each SetNoticeInfo call must overwrite the previous
    // text.
    const std::unique_ptr<SoftwareReminderNotice> dialog = kind.make();
    for (const QString& name : names) {
      SCOPED_TRACE(kind.className);
      // No main window is given because only the label is read.
      dialog->SetNoticeInfo(nullptr, MakeNotice(kind.type, QStringLiteral("12"), name));
      const QLabel* content = Child<QLabel>(*dialog, "pushmsg_content");
      EXPECT_EQ(content->text(), QString::fromUtf8(kind.content).replace(QStringLiteral("%1"), name));
      EXPECT_EQ(content->textFormat(), Qt::PlainText);
    }
  }
}

TEST(SoftwareNoticeButtons, DownloadAsksForTheSoftwareOnceAfterManyNotices) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.className);
    FakeMainWindow mainWindow;
    const std::unique_ptr<SoftwareReminderNotice> dialog = kind.make();
    for (int i = 1; i <= 20; ++i) {
      // Twenty notices reach one dialog with ids 1 to 20. A single "20" in downloads shows that
      // the latest notice wins and the window was connected once, not twenty times.
      ShowNotice(*dialog, &mainWindow, MakeNotice(kind.type, QString::number(i), QStringLiteral("软件%1").arg(i)));
    }
    QTest::mouseClick(Child(*dialog, "btn_download"), Qt::LeftButton);
    EXPECT_EQ(mainWindow.downloads, QStringList{QStringLiteral("20")});
    // Zero means the download request reached the window on the GUI thread.
    EXPECT_EQ(mainWindow.offGuiThread, 0);
    EXPECT_FALSE(dialog->isVisible());
    // After the click closes the pop-up, no timer named holdTimer may remain.
    EXPECT_EQ(CycleTimer(*dialog, "holdTimer"), nullptr);

    // "Got it" only closes.
    ShowNotice(*dialog, &mainWindow, MakeNotice(kind.type, QStringLiteral("21"), QStringLiteral("软件")));
    // The count stays at 1, so this button closes without asking for a download.
    QTest::mouseClick(Child(*dialog, "btn_close"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(mainWindow.downloads.size(), 1);
  }
}

// Clicks on the two labels and on a bare point of the dialog must neither close it nor download.
// closeWindow then hides it at the end.
TEST(SoftwareNoticeButtons, AClickOnThePopupItselfDoesNothing) {
  FakeMainWindow mainWindow;
  pushmsgneedsetupnotice dialog;
  ShowNotice(dialog, &mainWindow, MakeNotice(NOTICE_TYPE_NEEDSETUP, QStringLiteral("12"), QStringLiteral("软件")));
  for (const char* name : {"pushmsg_content", "label_3"}) {
    QTest::mouseClick(Child(dialog, name), Qt::LeftButton);
  }
  QTest::mouseClick(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(5, 100));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(mainWindow.downloads.isEmpty());
  dialog.closeWindow();
}

TEST(SoftwareNoticeButtons, EachMainWindowIsConnectedOnceAndAGoneOneIsLeftBehind) {
  pushmsgneedupdatenotice dialog;
  auto first = std::make_unique<FakeMainWindow>();
  ShowNotice(dialog, first.get(), MakeNotice(NOTICE_TYPE_NEEDUPDATE, QStringLiteral("1"), QStringLiteral("甲")));
  // The first window is destroyed while still connected. The download must reach only the second
  // window, and only once, although it was shown twice.
  first.reset();
  FakeMainWindow second;
  ShowNotice(dialog, &second, MakeNotice(NOTICE_TYPE_NEEDUPDATE, QStringLiteral("2"), QStringLiteral("乙")));
  ShowNotice(dialog, &second, MakeNotice(NOTICE_TYPE_NEEDUPDATE, QStringLiteral("3"), QStringLiteral("丙")));
  QTest::mouseClick(Child(dialog, "btn_download"), Qt::LeftButton);
  EXPECT_EQ(second.downloads, QStringList{QStringLiteral("3")});

  // Without a main window nothing is told, and the click still closes the pop-up.
  ShowNotice(dialog, nullptr, MakeNotice(NOTICE_TYPE_NEEDUPDATE, QStringLiteral("4"), QStringLiteral("丁")));
  // With a null main window, the click still hides the dialog and adds nothing to downloads.
  QTest::mouseClick(Child(dialog, "btn_download"), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(second.downloads, QStringList{QStringLiteral("3")});
}

}  // namespace
