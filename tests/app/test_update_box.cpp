// The update-reminder box: its form, its buttons, its drag, and the download
// manager's update prompt that shows it for the program's own update.
#include "app/DownloadManagerSetup.h"
#include "app/LxMsgBox.h"
#include "app/Mainwin.h"
#include "n4sdk/n4config.h"
#include "platform/window/WindowRoutines.h"
#include "software/CSoftwareMgr.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "QStringPrinter.h"
#include "RecordingLauncher.h"

namespace {

using Launch = RecordingLauncher::Start;

QString U(const char* text) { return QString::fromUtf8(text); }

// findChild searches all descendants by object name and gives null when none matches.
QPushButton* Button(const QWidget& box, const char* name) { return box.findChild<QPushButton*>(QLatin1String(name)); }

// Runs the application's event loop with `action` queued and, after it, a request
// to leave with 7: answers 0 when the action quit the program, 7 when it did not.
template <typename Action>
int RunAppLoop(Action action) {
  // The action runs inside the loop; a quit or exit(0) it causes ends exec before the queued
  // exit(7) is reached.
  QTimer::singleShot(0, [action] {
    action();
    QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
  });
  return QApplication::exec();
}

// Every text of the form, marked with the context it was looked up in.
class ContextTranslator : public QTranslator {
 public:
  // Ignores the disambiguation and plural count; the result shows the context, then the source
  // text.
  QString translate(const char* context, const char* sourceText, const char*, int) const override {
    return QString::fromLatin1(context) + QLatin1Char(':') + QString::fromUtf8(sourceText);
  }
  // A QTranslator with nothing loaded counts as empty; this one must not.
  bool isEmpty() const override { return false; }
};

// launcher is declared before box, so it is built first and is there when the box takes it.
class UpdateBoxTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  LxMsgBoxDlg box{launcher};
};

TEST_F(UpdateBoxTest, TheFormIsAFramelessRoundedBoxOfItsOwn) {
  EXPECT_EQ(box.objectName(), "UpdateRemind");
  EXPECT_EQ(box.windowTitle(), U("升级提醒"));
  EXPECT_EQ(box.size(), QSize(326, 118));
  EXPECT_TRUE(box.isWindow());
  EXPECT_EQ(box.parentWidget(), nullptr);
  // Exactly these two flags: a top-level frameless window.
  EXPECT_EQ(box.windowFlags(), Qt::Window | Qt::FramelessWindowHint);
  EXPECT_FALSE(box.isModal());
  // The mask clips the box to its 326 by 118 rectangle with corners of radius 6.
  EXPECT_EQ(box.mask(), RoundRegion(QSize(326, 118), 6));

  const QLabel* label = box.findChild<QLabel*>(QStringLiteral("label"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->geometry(), QRect(24, 32, 271, 41));
  EXPECT_TRUE(label->wordWrap());
  EXPECT_EQ(label->text(), U("检查到Quillon有新版本发布，为保证稳定运行，请按提示升级至新版本，谢谢！"));
  const struct {
    const char* name;
    QRect geometry;
    const char* text;
  } buttons[] = {
      {"btn_download", {149, 89, 70, 21}, "升级"},
      {"lab_close", {289, -1, 32, 22}, ""},
      {"btn_close", {235, 89, 70, 21}, "知道了"},
  };
  // Each button is fixed: its minimum and maximum sizes equal its geometry's size.
  for (const auto& b : buttons) {
    const QPushButton* button = Button(box, b.name);
    ASSERT_NE(button, nullptr) << b.name;
    EXPECT_EQ(button->geometry(), b.geometry) << b.name;
    EXPECT_EQ(button->minimumSize(), b.geometry.size()) << b.name;
    EXPECT_EQ(button->maximumSize(), b.geometry.size()) << b.name;
    EXPECT_EQ(button->text(), U(b.text)) << b.name;
  }
}

// The translator is installed only while the box is built, so these texts show they were looked up
// at construction, each in the context UpdateRemind.
TEST(UpdateBoxTexts, AreTranslatedInTheContextUpdateRemind) {
  ContextTranslator translator;
  QCoreApplication::installTranslator(&translator);
  const LxMsgBoxDlg box(std::make_shared<RecordingLauncher>());
  QCoreApplication::removeTranslator(&translator);
  EXPECT_EQ(box.windowTitle(), U("UpdateRemind:升级提醒"));
  EXPECT_EQ(Button(box, "btn_download")->text(), U("UpdateRemind:升级"));
  EXPECT_EQ(Button(box, "btn_close")->text(), U("UpdateRemind:知道了"));
  EXPECT_TRUE(box.findChild<QLabel*>(QStringLiteral("label"))->text().startsWith(U("UpdateRemind:检查到")));
}

// Each close button, clicked with the box shown, hides it, lets the loop answer 7 and starts
// nothing.
TEST_F(UpdateBoxTest, TheCloseButtonsOnlyHideTheBox) {
  box.SetCommand(QStringLiteral("/p/Updater.exe"), {QStringLiteral("/a")}, nullptr);
  for (const char* name : {"lab_close", "btn_close"}) {
    box.ShowMsgBox();
    ASSERT_TRUE(box.isVisible());
    EXPECT_EQ(RunAppLoop([this, name] { Button(box, name)->click(); }), 7) << name;
    EXPECT_FALSE(box.isVisible()) << name;
  }
  EXPECT_EQ(launcher->Starts(), std::vector<Launch>{});
}

// The keys of the box as it comes up: Return and the keypad Enter are "升级" (the
// button that has the focus), Escape is the close button.
TEST_F(UpdateBoxTest, ReturnUpgradesAndEscapeOnlyHides) {
  // starts is cumulative: Escape adds none, Return and Enter each add one, giving 0, 1, 1, 2.
  const struct {
    Qt::Key key;
    size_t starts;  // after this key
  } keys[] = {{Qt::Key_Escape, 0}, {Qt::Key_Return, 1}, {Qt::Key_Escape, 1}, {Qt::Key_Enter, 2}};
  box.SetCommand(QStringLiteral("/p/Updater.exe"), {QStringLiteral("/a")}, nullptr);
  for (const auto& k : keys) {
    SCOPED_TRACE(static_cast<int>(k.key));
    // Every key hides the box, so each round shows and activates it again before checking the
    // focus.
    box.ShowMsgBox();
    QApplication::setActiveWindow(&box);
    QWidget* const focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->objectName(), QStringLiteral("btn_download"));
    QTest::keyClick(focus, k.key);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(launcher->Starts().size(), k.starts);
  }
}

// Without a main window the command runs and the program keeps running; a second
// command replaces the first whole.
TEST_F(UpdateBoxTest, UpgradeWithoutAMainWindowStartsTheCommandOnly) {
  Mainwin mainwin;
  box.SetCommand(QStringLiteral("/first"), {QStringLiteral("1")}, &mainwin);
  // Replaces the first command and window: only "/p/Updater.exe" with its two arguments, "a*b"
  // untouched, is started, and without a window the loop answers 7.
  box.SetCommand(QStringLiteral("/p/Updater.exe"), {QStringLiteral("a*b"), QStringLiteral("/a")}, nullptr);
  box.ShowMsgBox();
  EXPECT_EQ(RunAppLoop([this] { Button(box, "btn_download")->click(); }), 7);
  EXPECT_EQ(launcher->Starts(), (std::vector<Launch>{{U("/p/Updater.exe"), {U("a*b"), U("/a")}, {}}}));
  EXPECT_FALSE(box.isVisible());
}

// The program ends only once the updater runs.
TEST_F(UpdateBoxTest, UpgradeQuitsThroughTheMainWindowOnceTheCommandStarted) {
  Mainwin mainwin;
  box.SetCommand(QStringLiteral("/p/Updater.exe"), {QStringLiteral("/a")}, &mainwin);
  // The failing start comes first: the loop answers 7, with no quit line and one refusal line;
  // then a working start answers 0 and writes the quit line. Both attempts are recorded, so two
  // starts.
  for (const bool startFails : {true, false}) {
    launcher->SetStartsFail(startFails);
    box.ShowMsgBox();
    // A capture per round, so each round's counts cover only its own click.
    LogCapture log;
    EXPECT_EQ(RunAppLoop([this] { Button(box, "btn_download")->click(); }), startFails ? 7 : 0) << startFails;
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(log.Count(U("[Quillon自身相关]给主窗口发送退出的消息")), startFails ? 0 : 1);
    EXPECT_EQ(log.Count(U("[Quillon自身相关]升级程序启动失败，程序不退出:/p/Updater.exe，原因:refused by the test")),
              startFails ? 1 : 0);
  }
  EXPECT_EQ(launcher->Starts().size(), 2u);
}

TEST_F(UpdateBoxTest, ALeftPressInsideDragsTheBox) {
  box.move(100, 100);
  // Sends the event straight to the box, with its global position set to the box's frame corner
  // plus pos.
  const auto send = [this](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint pos) {
    QMouseEvent event(type, pos, box.frameGeometry().topLeft() + pos, button, held, Qt::NoModifier);
    QApplication::sendEvent(&box, &event);
  };
  const QPoint start = box.pos();
  // A right press does not start a drag, even when the next move reports the left button held.
  send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, QPoint(10, 10));
  send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(30, 20));
  EXPECT_EQ(box.pos(), start);
  // Left press at (10,10), then a move to (30,25): the box moves by (20,15).
  send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(10, 10));
  send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(30, 25));
  EXPECT_EQ(box.pos(), start + QPoint(20, 15));
  // After the release, moves no longer drag, whatever buttons they report.
  send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(30, 25));
  send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(60, 60));
  EXPECT_EQ(box.pos(), start + QPoint(20, 15));
}

// The whole road of the program's own update from the download manager: one box,
// shown with the updater's command; "知道了" changes nothing, "升级" starts the
// updater with "/a" and ends the program.
TEST(OwnUpdatePrompt, ShowsTheBoxWhichStartsTheUpdaterAndQuits) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString program = dir.path() + QStringLiteral("/prog/");
  const QString updater = program + QStringLiteral("Updater.exe");
  ASSERT_TRUE(QDir().mkpath(program));
  // Only creates the empty updater file at the path the start below is checked against.
  QFile(updater).open(QIODevice::WriteOnly);

  N4Ref<N4Config> softwareInfo = HoldN4(NewConfig());
  // The id 1009 passed to slots_UpdateSoftware below matches this SOFTWAREID_QUIL value.
  softwareInfo->SetString("softwareinfo", "SOFTWAREID_QUIL", "1009");
  CSoftwareMgr software(dir.path() + QStringLiteral("/registry"), QString());
  software.SetSoftwareInfoConfig(softwareInfo.get());
  auto launcher = std::make_shared<RecordingLauncher>();
  CGrabkitMgr::Environment environment;
  environment.software = &software;
  environment.grabkit = GrabkitEntries{};
  environment.programFolder = program;
  environment.launcher = launcher;
  environment.promptOwnUpdate = MakeUpdatePrompt(launcher);
  CGrabkitMgr manager(std::move(environment));
  Mainwin mainwin;
  manager.SetMainWindow(&mainwin);

  // Every top-level widget named UpdateRemind, visible or not.
  const auto boxes = [] {
    std::vector<QWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == QLatin1String("UpdateRemind")) found.push_back(widget);
    return found;
  };
  for (const char* button : {"btn_close", "btn_download"}) {
    manager.slots_UpdateSoftware(QStringLiteral("1009"), U("/d l/"), U("/opt/q"), U("quillon"), U("Quillon"));
    // Exactly one such widget after each prompt, the second included.
    ASSERT_EQ(boxes().size(), 1u);
    QWidget* const box = boxes()[0];
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(launcher->Starts(), std::vector<Launch>{});
    const bool upgrade = QLatin1String(button) == QLatin1String("btn_download");
    // Close comes first, answering 7 and starting nothing; then upgrade, answering 0.
    EXPECT_EQ(RunAppLoop([box, button] { Button(*box, button)->click(); }), upgrade ? 0 : 7) << button;
    EXPECT_FALSE(box->isVisible());
  }
  // One start only, from the upgrade: the first argument's space becomes "*" ("/d l/" to "/d*l/"),
  // and "/r", "/c", "/b" and "/a" sit among the other arguments as listed.
  EXPECT_EQ(launcher->Starts(),
            (std::vector<Launch>{{updater,
                                  {U("/d*l/"), U("/opt/q"), U("quillon"), U("/r"), U("Quillon"), U("/c"), U("/b"), U("/a")},
                                  {}}}));
}

}  // namespace
