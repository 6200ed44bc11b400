// The pop-ups of the two notices the program raises itself: a required client that
// is not installed (256) and an installed client that is out of date (257): their
// forms, texts and buttons, and what reaches the main window.
#include "NoticeTesting.h"
#include "QStringPrinter.h"
#include "net/notices/pushmsgneedsetupnotice.h"
#include "net/notices/pushmsgneedupdatenotice.h"
#include "platform/window/WindowRoutines.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegion>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

struct Widget {
  const char* name;
  const char* className;
  QRect geometry;
  bool fixed;  // minimum and maximum size equal the geometry's
  bool hand;
  const char* text;  // null: not checked (placeholder)
};

struct Kind {
  int type;
  const char* className;
  std::function<std::unique_ptr<SoftwareReminderNotice>()> make;
  std::vector<Widget> widgets;  // in form order
  const char* content;          // with %1 for the software name
};

// The two forms differ only in the caption's width, the download button's text and
// the content's place.
std::vector<Widget> ReminderForm(int captionWidth, const char* download, QRect content) {
  return {{"lab_close", "QPushButton", {227, -1, 32, 22}, true, false, ""},
          {"label_3", "QLabel", {11, 2, captionWidth, 16}, false, false, "Zarvane证券提示您"},
          {"btn_download", "QPushButton", {147, 136, 70, 21}, true, true, download},
          {"btn_close", "QPushButton", {45, 136, 70, 21}, true, true, "知道了"},
          {"pushmsg_content", "QLabel", content, false, false, nullptr},
          {"pushmsg_line", "QPushButton", {9, 130, 242, 2}, true, false, ""}};
}

const Kind kKinds[] = {
    {NOTICE_TYPE_NEEDSETUP, "pushmsgneedsetupnotice", [] { return std::make_unique<pushmsgneedsetupnotice>(); },
     ReminderForm(181, "立即下载", {21, 36, 220, 80}),
     "风险提醒：检测到您的机器未安装“%1”，为预防系统异常情况所带来的风险请下载安装，谢谢！"},
    {NOTICE_TYPE_NEEDUPDATE, "pushmsgneedupdatenotice", [] { return std::make_unique<pushmsgneedupdatenotice>(); },
     ReminderForm(151, "升级", {20, 40, 211, 61}),
     "系统检测到您的软件“%1”有新版本，请按照提示进行升级，谢谢！"},
};

template <typename T = QWidget>
T* Child(const QObject& dialog, const char* name) {
  return dialog.findChild<T*>(QLatin1String(name));
}

QString WidgetText(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (const auto* button = qobject_cast<const QPushButton*>(widget)) return button->text();
  return QString();
}

// Shows one notice as the manager does.
void ShowNotice(SoftwareReminderNotice& dialog, QObject* mainWindow, CommonNotice* notice) {
  dialog.SetNoticeInfo(mainWindow, notice);
  dialog.InitShowParam(notice->nCloseSecond, 17, 10);
  dialog.show();
}

TEST(SoftwareNoticeForm, WindowAndWidgetsAsTheFormGivesThem) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.className);
    const std::unique_ptr<SoftwareReminderNotice> dialog = kind.make();
    EXPECT_STREQ(dialog->metaObject()->className(), kind.className);
    EXPECT_EQ(dialog->objectName(), kind.className);
    EXPECT_EQ(dialog->windowTitle(), "Dialog");
    EXPECT_EQ(dialog->size(), QSize(260, 170));
    EXPECT_EQ(dialog->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog->mask(), RoundRegion(QSize(260, 170), 6));
    // Made, not shown: the first notice shows it.
    EXPECT_FALSE(dialog->isVisible());

    QStringList order;
    for (const QObject* child : dialog->children()) {
      if (child->isWidgetType()) order << child->objectName();
    }
    QStringList expectedOrder;
    for (const Widget& w : kind.widgets) expectedOrder << QLatin1String(w.name);
    EXPECT_EQ(order, expectedOrder);

    for (const Widget& w : kind.widgets) {
      SCOPED_TRACE(w.name);
      const QWidget* widget = Child(*dialog, w.name);
      ASSERT_NE(widget, nullptr);
      EXPECT_STREQ(widget->metaObject()->className(), w.className);
      EXPECT_EQ(widget->geometry(), w.geometry);
      if (w.fixed) {
        EXPECT_EQ(widget->minimumSize(), w.geometry.size());
        EXPECT_EQ(widget->maximumSize(), w.geometry.size());
      }
      EXPECT_EQ(widget->cursor().shape(), w.hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
      if (w.text) {
        EXPECT_EQ(WidgetText(widget), QString::fromUtf8(w.text));
      }
    }
    EXPECT_TRUE(Child<QLabel>(*dialog, "pushmsg_content")->wordWrap());
  }
}

TEST(SoftwareNoticeForm, TheContentShowsTheSoftwareNameAsPlainText) {
  const QString names[] = {QStringLiteral("快速交易"), QStringLiteral("<b>行情</b> & %2 %1"), QString()};
  for (const Kind& kind : kKinds) {
    const std::unique_ptr<SoftwareReminderNotice> dialog = kind.make();
    for (const QString& name : names) {
      SCOPED_TRACE(kind.className);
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
      ShowNotice(*dialog, &mainWindow, MakeNotice(kind.type, QString::number(i), QStringLiteral("软件%1").arg(i)));
    }
    QTest::mouseClick(Child(*dialog, "btn_download"), Qt::LeftButton);
    EXPECT_EQ(mainWindow.downloads, QStringList{QStringLiteral("20")});
    EXPECT_EQ(mainWindow.offGuiThread, 0);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(CycleTimer(*dialog, "holdTimer"), nullptr);

    // "Got it" only closes.
    ShowNotice(*dialog, &mainWindow, MakeNotice(kind.type, QStringLiteral("21"), QStringLiteral("软件")));
    QTest::mouseClick(Child(*dialog, "btn_close"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(mainWindow.downloads.size(), 1);
  }
}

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
  first.reset();
  FakeMainWindow second;
  ShowNotice(dialog, &second, MakeNotice(NOTICE_TYPE_NEEDUPDATE, QStringLiteral("2"), QStringLiteral("乙")));
  ShowNotice(dialog, &second, MakeNotice(NOTICE_TYPE_NEEDUPDATE, QStringLiteral("3"), QStringLiteral("丙")));
  QTest::mouseClick(Child(dialog, "btn_download"), Qt::LeftButton);
  EXPECT_EQ(second.downloads, QStringList{QStringLiteral("3")});

  // Without a main window nothing is told, and the click still closes the pop-up.
  ShowNotice(dialog, nullptr, MakeNotice(NOTICE_TYPE_NEEDUPDATE, QStringLiteral("4"), QStringLiteral("丁")));
  QTest::mouseClick(Child(dialog, "btn_download"), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(second.downloads, QStringList{QStringLiteral("3")});
}

}  // namespace
