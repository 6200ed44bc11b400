/*
 * Tests the main window as built from its form, in several groups. The first covers its widget and
 * layout trees, its first visible state and its rounded mask. Then come the command-line start
 * modes with the "exit" and "bingtotop" copy-data messages, closing to the tray, maximise, drag
 * and key handling. Last come the settings and software-manager windows and the by-name contracts
 * through which the server link and the page bridge reach its methods. Each test builds its own
 * Mainwin, and a test that needs the application's event loop runs it with a timed guard.
 */
#include "app/LXJsToCpp.h"
#include "app/Mainwin.h"
#include "app/SoftwareBox.h"
#include "n4sdk/n4config.h"
#include "n4sdk/n4ref.h"
#include "net/ConnectMgr.h"
#include "platform/RegistryStore.h"
#include "platform/window/WindowRoutines.h"
#include "software/CSoftwareMgr.h"
#include "software/grabkitMgr.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QDesktopWidget>
#include <QEventLoop>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "FindChild.h"
#include "WaitUntil.h"
#include "WindowBridgeContract.h"

namespace {

bool Shown(const Mainwin& win, const char* name) {
  // isVisibleTo asks whether the widget is shown relative to the window, so the answer reflects
  // the form's state even while the window itself is still hidden.
  const QWidget* widget = Child(win, name);
  return widget && widget->isVisibleTo(&win);
}

// The items of a layout, in order: widgets by object name, spacers as "WxH",
// nested layouts by object name in brackets.
QStringList Items(const QLayout* layout) {
  QStringList items;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    // An item that is none of a widget, a layout or a spacer adds nothing, so it would show up as
    // a shorter list.
    if (item->widget()) {
      items << item->widget()->objectName();
    } else if (item->layout()) {
      items << QLatin1Char('[') + item->layout()->objectName() + QLatin1Char(']');
    } else if (item->spacerItem()) {
      const QSize hint = item->spacerItem()->sizeHint();
      items << QStringLiteral("%1x%2").arg(hint.width()).arg(hint.height());
    }
  }
  return items;
}

// Splits at single spaces, turning a written expectation into the list Items returns.
QStringList Split(const char* items) { return QString::fromLatin1(items).split(QLatin1Char(' ')); }

void SendMouse(Mainwin& win, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint pos,
               QPoint global) {
  QMouseEvent event(type, pos, global, button, held, Qt::NoModifier);
  // The event is sent straight to the window, skipping the queue, so it is handled before the call
  // returns.
  QApplication::sendEvent(&win, &event);
}

// Runs the application's own event loop (whose end also resets the quit request for
// later cases) with `action` queued; answers its exit code, 1 when nothing quit it.
template <typename Action>
int RunAppLoop(Action action) {
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  guard.start(10000);
  // A zero timer queues the action, so it runs from inside exec() below rather than before the
  // loop starts.
  QTimer::singleShot(0, action);
  return QApplication::exec();
}

// The size is one byte more than the text, so the terminating NUL is part of the payload, as it is
// for a message copied from a C string.
QByteArray Payload(const char* text) { return QByteArray(text, static_cast<int>(qstrlen(text)) + 1); }

TEST(MainwinForm, WidgetTreeNamesSizesAndCursors) {
  Mainwin win;
  EXPECT_EQ(win.objectName(), "MainwinClass");
  EXPECT_EQ(win.windowTitle(), "ZarvaneQuillon");
  EXPECT_EQ(win.size(), QSize(1010, 590));
  EXPECT_TRUE(win.isWindow());
  EXPECT_TRUE(win.windowFlags() & Qt::FramelessWindowHint);
  ASSERT_NE(win.centralWidget(), nullptr);
  EXPECT_EQ(win.centralWidget()->objectName(), "centralWidget");

  struct Button {
    const char* name;
    QSize min, max;
    bool hand;
    QSize iconSize;  // empty: the style's default
  };
  // The navigation buttons are fixed at 70 by 79, except myinfo, whose minimum height is 69.
  const QSize nav(70, 79), logo(130, 35), line(2, 38);
  const Button buttons[] = {
      {"lab_tel", {120, 18}, {120, 18}, false, {}},   {"lab_setting", {42, 18}, {42, 18}, true, {}},
      {"lab_siteweb", {72, 18}, {72, 18}, true, {}},  {"lab_min", {28, 22}, {28, 22}, false, {33, 19}},
      {"lab_restore", {28, 22}, {28, 22}, false, {}}, {"lab_max", {28, 22}, {28, 22}, false, {30, 19}},
      {"lab_close", {32, 22}, {32, 22}, false, {33, 19}}, {"website", nav, nav, true, {}},
      {"myinfo", {70, 69}, nav, true, {}},            {"hqjy", nav, nav, true, {}},
      {"jyrj", nav, nav, true, {}},                   {"mobilezq", nav, nav, true, {}},
      {"security", nav, nav, true, {}},               {"softwaremgr", nav, nav, true, {}},
      {"logo_kb", logo, logo, true, {}},              {"logo_kc", logo, logo, true, {}},
      {"logo_kc_disable", logo, logo, true, {}},      {"logo_kd", logo, logo, true, {}},
      {"logo_kd_disable", logo, logo, true, {}},      {"logo_ke", logo, logo, true, {}},
      {"logo_ke_disable", logo, logo, true, {}},      {"logo_kf", logo, logo, true, {}},
      {"logo_kf_disable", logo, logo, true, {}},      {"line2", line, line, false, {}},
      {"line3", line, line, false, {}},               {"line4", line, line, false, {}},
      {"line5", line, line, false, {}},
  };
  // The default icon size is read from a fresh QPushButton, so the check follows whatever style is
  // in use.
  const QSize defaultIconSize = QPushButton().iconSize();
  for (const Button& b : buttons) {
    const QPushButton* button = Child<QPushButton>(win, b.name);
    ASSERT_NE(button, nullptr) << b.name;
    EXPECT_EQ(button->minimumSize(), b.min) << b.name;
    EXPECT_EQ(button->maximumSize(), b.max) << b.name;
    EXPECT_EQ(button->cursor().shape(), b.hand ? Qt::PointingHandCursor : Qt::ArrowCursor) << b.name;
    EXPECT_EQ(button->iconSize(), b.iconSize.isEmpty() ? defaultIconSize : b.iconSize) << b.name;
    EXPECT_TRUE(button->text().isEmpty()) << b.name;
    EXPECT_TRUE(button->toolTip().isEmpty()) << b.name;
    // Only hqjy may be checkable; the comparison is true for that name alone.
    EXPECT_EQ(button->isCheckable(), qstrcmp(b.name, "hqjy") == 0) << b.name;
  }

  const QTabWidget* tabs = Child<QTabWidget>(win, "tabWidget");
  ASSERT_NE(tabs, nullptr);
  EXPECT_TRUE(tabs->tabsClosable());
  // The form leaves the tab area empty; the constructor then opens the home tab.
  EXPECT_EQ(tabs->count(), 1);
  EXPECT_EQ(tabs->currentIndex(), 0);
  const QWidget* bar = Child(win, "bg_image");
  ASSERT_NE(bar, nullptr);
  // The bottom bar's height is fixed at 62 in both directions.
  EXPECT_EQ(bar->minimumHeight(), 62);
  EXPECT_EQ(bar->maximumHeight(), 62);
}

TEST(MainwinForm, LayoutTreeInOrder) {
  Mainwin win;
  const auto layout = [&](const char* name) {
    const QLayout* found = Child<QLayout>(win, name);
    EXPECT_NE(found, nullptr) << name;
    return found ? Items(found) : QStringList();
  };
  // Each list runs in layout order: bracketed names are nested layouts and WxH entries are spacers
  // by their size hint. For example, "20x2" is a spacer 20 wide and 2 high.
  EXPECT_EQ(layout("verticalLayout"), Split("[gridLayout] 20x2 [horizontalLayout_3] 20x0 [horizontalLayout] 20x0"));
  EXPECT_EQ(layout("verticalLayout_7"), Split("[verticalLayout_6] [horizontalLayout_5]"));
  EXPECT_EQ(layout("verticalLayout_6"), Split("20x10"));
  EXPECT_EQ(layout("horizontalLayout_5"),
            Split("website 5x20 myinfo 5x20 hqjy 5x20 jyrj 5x20 mobilezq 5x20 security 5x20 softwaremgr"));
  EXPECT_EQ(layout("horizontalLayout_7"),
            Split("40x20 lab_tel 10x20 lab_setting 10x20 lab_siteweb 15x20 lab_min lab_restore lab_max lab_close"));
  EXPECT_EQ(layout("horizontalLayout_3"), Split("1x20 tabWidget 2x20"));
  EXPECT_EQ(layout("horizontalLayout"), Split("40x20 bg_image 40x20"));
  EXPECT_EQ(layout("horizontalLayout_4"),
            Split("logo_kb 40x20 line2 40x20 logo_kc logo_kc_disable 40x20 line3 40x20 logo_kd logo_kd_disable "
                  "40x20 line4 40x20 logo_ke logo_ke_disable 40x20 15x20 line5 40x20 15x20 logo_kf logo_kf_disable "
                  "40x20"));

  const QGridLayout* grid = Child<QGridLayout>(win, "gridLayout");
  ASSERT_NE(grid, nullptr);
  ASSERT_NE(grid->itemAtPosition(0, 1), nullptr);
  // In row 0 of the outer grid, the navigation column sits at column 1 and the title area at
  // column 17. A 158 by 20 spacer sits at column 0.
  EXPECT_EQ(grid->itemAtPosition(0, 1)->layout()->objectName(), "verticalLayout_7");
  ASSERT_NE(grid->itemAtPosition(0, 17), nullptr);
  EXPECT_EQ(grid->itemAtPosition(0, 17)->layout()->objectName(), "gridLayout_3");
  ASSERT_NE(grid->itemAtPosition(0, 0), nullptr);
  EXPECT_EQ(grid->itemAtPosition(0, 0)->spacerItem()->sizeHint(), QSize(158, 20));
  const QGridLayout* titleGrid = Child<QGridLayout>(win, "gridLayout_3");
  ASSERT_NE(titleGrid, nullptr);
  EXPECT_EQ(titleGrid->itemAtPosition(1, 0)->layout()->objectName(), "horizontalLayout_7");
  EXPECT_EQ(titleGrid->itemAtPosition(2, 0)->spacerItem()->sizeHint(), QSize(20, 70));

  // Spacing 0 everywhere; the two layouts on widgets have no margins.
  for (const char* name : {"verticalLayout", "gridLayout", "verticalLayout_7", "verticalLayout_6", "horizontalLayout_5",
                           "gridLayout_3", "horizontalLayout_7", "horizontalLayout_3", "horizontalLayout",
                           "horizontalLayout_4"}) {
    EXPECT_EQ(Child<QLayout>(win, name)->spacing(), 0) << name;
  }
  for (const char* name : {"verticalLayout", "horizontalLayout_4"}) {
    EXPECT_EQ(Child<QLayout>(win, name)->contentsMargins(), QMargins()) << name;
  }
}

TEST(MainwinForm, FirstStateKeepsTheWindowAt1010By590) {
  Mainwin win;
  EXPECT_FALSE(win.isVisible());  // main decides
  EXPECT_TRUE(Shown(win, "lab_max"));
  EXPECT_FALSE(Shown(win, "lab_restore"));
  EXPECT_FALSE(Shown(win, "security"));
  EXPECT_TRUE(Shown(win, "logo_kb"));
  for (const char* client : {"logo_kc", "logo_kd", "logo_ke", "logo_kf"}) {
    EXPECT_FALSE(Shown(win, client)) << client;
    EXPECT_TRUE(Shown(win, (QByteArray(client) + "_disable").constData())) << client;
  }
  // One button per client and no security button: the rows fit the form's width.
  EXPECT_LE(win.minimumSizeHint().width(), 1010);
  // Showing must not resize the window: it keeps the size the form gave it.
  win.SetMainWindowVisible(true);
  ASSERT_TRUE(WaitUntil([&] { return win.isVisible(); }));
  EXPECT_EQ(win.size(), QSize(1010, 590));
}

TEST(Mainwin, RoundedRegionFollowsTheSize) {
  Mainwin win;
  // Before the window is shown, the mask already equals RoundRegion of its current size. After
  // setGeometry it follows the new size, which may land later, so the check polls.
  EXPECT_EQ(win.mask(), RoundRegion(QSize(1010, 590), 6));
  win.SetMainWindowVisible(true);
  win.setGeometry(20, 30, 990, 450);
  EXPECT_TRUE(WaitUntil([&] { return win.mask() == RoundRegion(QSize(990, 450), 6); }))
      << win.mask().boundingRect().width() << "x" << win.mask().boundingRect().height();
}

// The start modes as main applies them, then the two messages.
TEST(Mainwin, ExitIsObeyedOnlyWhenStartedWithStart) {
  struct Case {
    int mode;  // 0: no word on the command line
    bool shownAtStart, shownAfterExit;
  };
  // Mode 1 is the only mode in which "exit" hides the window, and mode 3 is the only one that
  // starts hidden. "bingtotop" shows the window in every mode.
  const Case cases[] = {{0, true, true}, {1, true, false}, {2, true, true}, {3, false, false}};
  for (const Case& c : cases) {
    Mainwin win;
    if (c.mode != 0) win.ShowWindow4CommandLine(c.mode);
    win.SetMainWindowVisible(c.mode != 3);
    EXPECT_EQ(win.isVisible(), c.shownAtStart) << "mode " << c.mode;
    win.OnCopyData(Payload("exit"));
    EXPECT_EQ(win.isVisible(), c.shownAfterExit) << "mode " << c.mode;
    win.OnCopyData(Payload("bingtotop"));
    EXPECT_TRUE(win.isVisible()) << "mode " << c.mode;
    // Once hidden by hand, a later "exit" still follows the mode.
    win.OnHideMainWindow();
    win.OnCopyData(Payload("bingtotop"));
    win.OnCopyData(Payload("exit"));
    // After a hide by hand and a "bingtotop", "exit" still hides the window only in mode 1, so a
    // hand hide does not change the mode.
    EXPECT_EQ(win.isVisible(), c.mode != 1) << "mode " << c.mode;
  }
}

TEST(Mainwin, MessageTextIsTheBytesUpToTheFirstNul) {
  struct Case {
    QByteArray payload;
    bool isExit, isBingtotop;
  };
  // Each payload is cut at its first NUL and the text is then compared whole and case-sensitively.
  // A missing NUL or junk after it changes nothing. A trailing space, an extra letter, a leading
  // NUL or an empty payload matches neither word.
  const Case cases[] = {
      {QByteArray("exit", 5), true, false},          {QByteArray("exit", 4), true, false},
      {QByteArray("exit\0junk", 9), true, false},    {QByteArray("bingtotop", 10), false, true},
      {QByteArray("bingtotop", 9), false, true},     {QByteArray("EXIT", 5), false, false},
      {QByteArray("exit ", 6), false, false},        {QByteArray("ex\0it", 5), false, false},
      {QByteArray("bingtotopx", 11), false, false},  {QByteArray("\0exit", 5), false, false},
      {QByteArray(), false, false},
  };
  for (const Case& c : cases) {
    const std::string label = c.payload.toHex().toStdString();
    Mainwin shown;
    // The same payload goes to two windows. The first is shown in mode 1, where only "exit" hides
    // it. The second is hidden with no mode, where only "bingtotop" shows it.
    shown.ShowWindow4CommandLine(1);
    shown.SetMainWindowVisible(true);
    shown.OnCopyData(c.payload);
    EXPECT_EQ(shown.isVisible(), !c.isExit) << label;

    Mainwin hidden;
    hidden.SetMainWindowVisible(false);
    hidden.OnCopyData(c.payload);
    EXPECT_EQ(hidden.isVisible(), c.isBingtotop) << label;
  }
}

TEST(Mainwin, BingtotopBringsBackANormalActiveWindow) {
  Mainwin win;
  win.SetMainWindowVisible(true);
  win.setGeometry(40, 50, 980, 500);
  // The window is maximised before it is hidden. "bingtotop" must bring it back at the earlier
  // normal geometry, with the max button showing and the window active.
  Child<QPushButton>(win, "lab_max")->click();
  win.OnHideMainWindow();
  ASSERT_FALSE(win.isVisible());

  win.OnCopyData(Payload("bingtotop"));
  EXPECT_TRUE(win.isVisible());
  EXPECT_FALSE(win.isMinimized());
  EXPECT_TRUE(WaitUntil([&] { return win.geometry() == QRect(40, 50, 980, 500); }));
  EXPECT_TRUE(Shown(win, "lab_max"));
  EXPECT_FALSE(Shown(win, "lab_restore"));
  EXPECT_TRUE(WaitUntil([&] { return win.isActiveWindow(); }));

  win.OnshowSmall();
  ASSERT_TRUE(WaitUntil([&] { return win.isMinimized(); }));
  // A minimised window is also restored by "bingtotop".
  win.OnCopyData(Payload("bingtotop"));
  EXPECT_FALSE(win.isMinimized());
}

// Notes a quit asked for by posting QEvent::Quit, as the last window's close does.
class QuitWatch : public QObject {
 public:
  // The filter is installed on the application, so it sees a Quit event posted there. Returning
  // false lets every event through unchanged.
  QuitWatch() { qApp->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Quit) seen = true;
    return false;
  }
  bool seen = false;
};

TEST(Mainwin, ClosingHidesToTheTrayAndKeepsTheProgram) {
  Mainwin win;
  const QuitWatch quitWatch;
  // Quit-on-last-window-closed must be off, since otherwise hiding the only window would end the
  // program.
  EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
  const QSystemTrayIcon* tray = win.findChild<QSystemTrayIcon*>();
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->toolTip(), "ZarvaneQuillon");

  // The window manager's close, then the title bar's close button.
  for (int round = 0; round < 2; ++round) {
    win.SetMainWindowVisible(true);
    ASSERT_TRUE(win.isVisible());
    QEventLoop loop;
    // This stays true if the loop ends any way other than through the queued call below, for
    // example through a quit that the close posted.
    bool quit = true;
    QTimer::singleShot(0, &win, [&] {
      if (round == 0) {
        // close() answers false because the close event is not accepted: the window only hides.
        EXPECT_FALSE(win.close());
      } else {
        QTest::mouseClick(Child(win, "lab_close"), Qt::LeftButton);
      }
      // Behind whatever the close posted: a quit it asked for comes first.
      QMetaObject::invokeMethod(
          &loop,
          [&] {
            quit = false;
            loop.quit();
          },
          Qt::QueuedConnection);
    });
    loop.exec();
    EXPECT_FALSE(quit) << "round " << round;
    EXPECT_FALSE(quitWatch.seen) << "round " << round;
    EXPECT_FALSE(win.isVisible()) << "round " << round;
    EXPECT_TRUE(tray->isVisible()) << "round " << round;
  }
}

TEST(Mainwin, HideWithNoTabsTearsDownAndOpenRebuilds) {
  Mainwin win;
  win.SetMainWindowVisible(true);
  win.OnHideMainWindow();
  EXPECT_FALSE(win.isVisible());
  // Hiding removes every tab page, and OpenQuillon(false) shows the window again.
  EXPECT_EQ(Child<QTabWidget>(win, "tabWidget")->count(), 0);
  win.OpenQuillon(false);
  EXPECT_TRUE(win.isVisible());
}

TEST(Mainwin, TrayMenuAndActivation) {
  Mainwin win;
  QSystemTrayIcon* tray = win.findChild<QSystemTrayIcon*>();
  ASSERT_NE(tray, nullptr);
  ASSERT_NE(tray->contextMenu(), nullptr);
  const QList<QAction*> actions = tray->contextMenu()->actions();
  // The menu has exactly three entries: open, a separator and exit.
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), "打开Quillon");
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text(), "退出");

  // Single clicks and the context menu leave a hidden window hidden; a double click opens it.
  for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick}) {
    emit tray->activated(reason);
    EXPECT_FALSE(win.isVisible()) << reason;
  }
  emit tray->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(win.isVisible());

  win.OnHideMainWindow();
  // The menu's first item opens a window that was hidden by hand.
  actions[0]->trigger();
  EXPECT_TRUE(win.isVisible());

  // The exit item quits the event loop.
  EXPECT_EQ(RunAppLoop([&] { actions[2]->trigger(); }), 0);
}

TEST(Mainwin, QuitMessageEndsTheEventLoop) {
  Mainwin win;
  // OnQuitMessage must end the loop with code 0, before the guard can end it with 1.
  EXPECT_EQ(RunAppLoop([&] { win.OnQuitMessage(); }), 0);
}

// Maximise fills the work area and one pixel more (or the window's minimum size
// where the screen is smaller, as the 800 by 600 offscreen screen is).
QRect ExpectedMaximised(const Mainwin& win) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // For example, a 1920 by 1040 work area at 0,0 gives a 1921 by 1041 rectangle at 0,0. expandedTo
  // keeps the larger of each dimension.
  return QRect(area.topLeft(), QSize(area.width() + 1, area.height() + 1).expandedTo(win.minimumSize()));
}

// Explicit geometries: no window manager places the window here.
const QRect kNormal(30, 20, 980, 520);

bool ShowAt(Mainwin& win, const QRect& geometry) {
  win.SetMainWindowVisible(true);
  win.setGeometry(geometry);
  // False if the window never reports exactly the requested geometry while the poll lasts.
  return WaitUntil([&] { return win.geometry() == geometry; });
}

TEST(Mainwin, MaximiseAndRestoreByButtonsAndDoubleClick) {
  Mainwin win;
  ASSERT_TRUE(ShowAt(win, kNormal));
  const QRect normal = kNormal;
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // MaximisedGeometry is the work area grown by one pixel each way. The minimum-size clamp is left
  // to ExpectedMaximised, because the shown window cannot go below its minimum size.
  EXPECT_EQ(Mainwin::MaximisedGeometry(), QRect(area.x(), area.y(), area.width() + 1, area.height() + 1));

  Child<QPushButton>(win, "lab_max")->click();
  EXPECT_TRUE(WaitUntil([&] { return win.geometry() == ExpectedMaximised(win); }));
  EXPECT_FALSE(Shown(win, "lab_max"));
  EXPECT_TRUE(Shown(win, "lab_restore"));
  Child<QPushButton>(win, "lab_restore")->click();
  EXPECT_TRUE(WaitUntil([&] { return win.geometry() == normal; }));
  EXPECT_TRUE(Shown(win, "lab_max"));
  EXPECT_FALSE(Shown(win, "lab_restore"));

  const QPoint inside(500, 300);
  // Each left double-click in the body toggles the window between maximised and the earlier normal
  // geometry.
  SendMouse(win, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, inside, win.mapToGlobal(inside));
  EXPECT_TRUE(WaitUntil([&] { return win.geometry() == ExpectedMaximised(win); }));
  const QPoint insideNow(400, 300);
  SendMouse(win, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, insideNow, win.mapToGlobal(insideNow));
  EXPECT_TRUE(WaitUntil([&] { return win.geometry() == normal; }));
}

TEST(Mainwin, DragMovesWithTheLeftButtonOnlyAndNotWhenMaximised) {
  Mainwin win;
  ASSERT_TRUE(ShowAt(win, kNormal));
  const QRect normal = kNormal;
  const QPoint press(300, 40);
  const QPoint pressGlobal = win.mapToGlobal(press);
  // A drag here is one press at 300,40, one move by delta and a release, all sent directly to the
  // window.
  const auto drag = [&](Qt::MouseButton button, Qt::MouseButtons held, QPoint delta) {
    SendMouse(win, QEvent::MouseButtonPress, button, button, press, pressGlobal);
    SendMouse(win, QEvent::MouseMove, Qt::NoButton, held, press + delta, pressGlobal + delta);
    SendMouse(win, QEvent::MouseButtonRelease, button, Qt::NoButton, press + delta, pressGlobal + delta);
  };

  drag(Qt::RightButton, Qt::RightButton, QPoint(25, 15));
  QCoreApplication::processEvents();
  // A right-button drag must leave the window where it was.
  EXPECT_EQ(win.pos(), normal.topLeft());

  drag(Qt::LeftButton, Qt::LeftButton, QPoint(25, 15));
  // A left drag moves the window by exactly the cursor's 25,15 travel.
  EXPECT_TRUE(WaitUntil([&] { return win.pos() == normal.topLeft() + QPoint(25, 15); }));

  Child<QPushButton>(win, "lab_max")->click();
  ASSERT_TRUE(WaitUntil([&] { return win.geometry() == ExpectedMaximised(win); }));
  const QPoint maximisedAt = win.pos();
  // The global press point is worked out again after maximising, since the window has moved.
  const QPoint globalNow = win.mapToGlobal(press);
  SendMouse(win, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, press, globalNow);
  SendMouse(win, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, press + QPoint(40, 40), globalNow + QPoint(40, 40));
  SendMouse(win, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, press, globalNow);
  QCoreApplication::processEvents();
  // A left drag while maximised leaves the window where maximising put it.
  EXPECT_EQ(win.pos(), maximisedAt);
}

TEST(Mainwin, KeysOtherThanTabAreConsumed) {
  Mainwin win;
  for (int key : {int(Qt::Key_A), int(Qt::Key_Escape), int(Qt::Key_Return), int(Qt::Key_F5)}) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    // The event starts out ignored, so a true isAccepted afterwards shows that the window itself
    // accepted it.
    event.ignore();
    QApplication::sendEvent(&win, &event);
    EXPECT_TRUE(event.isAccepted()) << key;
  }
}

// The settings button runs the dialog modally and destroys it when it closes.
TEST(Mainwin, SettingsButtonRunsTheDialogModally) {
  Mainwin win;
  QString seen;
  QPointer<QWidget> dialog;
  QTimer closer;
  closer.setSingleShot(true);
  // click() returns only when the dialog's modal loop ends. This zero timer therefore fires inside
  // that loop: it records the modal widget's class and object name, then closes it.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    dialog = QApplication::activeModalWidget();
    if (!dialog) return;
    seen = QString::fromLatin1(dialog->metaObject()->className()) + QLatin1Char(' ') + dialog->objectName();
    dialog->close();
  });
  closer.start(0);
  Child<QPushButton>(win, "lab_setting")->click();
  EXPECT_EQ(seen, "SettingDlg syssettingdlg");
  // The QPointer is null only if the dialog was deleted, which shows it is destroyed when closed
  // and not just hidden.
  EXPECT_TRUE(dialog.isNull());
}

TEST(Mainwin, ViewSoftwareInfosBringsTheWindowToTheFront) {
  Mainwin win;
  win.slots_ViewSoftwareInfos(QStringLiteral("1003"));
  EXPECT_TRUE(win.isVisible());
  EXPECT_TRUE(WaitUntil([&] { return win.isActiveWindow(); }));
}

// One software-manager window per main-window life: centred when asked for again,
// gone when the main window hides, made afresh on the next request.
TEST(Mainwin, SoftwareManagerWindowIsMadeOnceAndDroppedOnHide) {
  // Every top-level SoftwareBox is counted, so a second window would show up in the list.
  const auto boxes = [] {
    QList<SoftwareBox*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<SoftwareBox*>(widget)) found << box;
    return found;
  };
  Mainwin win;
  win.OnshowSoftwareBoxWin();
  ASSERT_EQ(boxes().size(), 1);
  QPointer<SoftwareBox> first = boxes()[0];
  EXPECT_TRUE(first->isVisible());
  first->closeWindow();
  first->move(3, 4);
  win.OnshowSoftwareBoxWin();
  ASSERT_EQ(boxes().size(), 1);
  EXPECT_EQ(boxes()[0], first.data());
  EXPECT_TRUE(first->isVisible());
  const QRect desktop = QApplication::desktop()->geometry();
  // Asking again after a close and a move shows the same box, centred on the desktop. For a
  // 1920-wide desktop and an 800-wide box, x is (1920 - 800) / 2 = 560.
  EXPECT_EQ(first->pos(), QPoint((desktop.width() - first->width()) / 2, (desktop.height() - first->height()) / 2));

  emit first->signals_ViewSoftwareInfos(QStringLiteral("1003"));
  EXPECT_TRUE(win.isVisible());  // reached the main window's slots_ViewSoftwareInfos

  win.OnHideMainWindow();
  // The box goes away once the main window hides. The check polls because that may happen later.
  EXPECT_TRUE(WaitUntil([&] { return first.isNull(); }));
  win.OnDownloadSoftwareInfo(QStringLiteral("1002"));
  ASSERT_EQ(boxes().size(), 1);
  // A download-info request after that makes a new box.
  EXPECT_NE(boxes()[0], first.data());
}

TEST(Mainwin, HeartbeatFlagStartsAnswered) {
  Mainwin win;
  // The flag starts true and afterwards holds whatever SetHeartbeatAnswered set last.
  EXPECT_TRUE(win.IsHeartbeatAnswered());
  win.SetHeartbeatAnswered(false);
  EXPECT_FALSE(win.IsHeartbeatAnswered());
}

// The server link reaches its receiver by name only: a method renamed or missing on
// the window would silently cut the link's signals off from it.
TEST(Mainwin, OffersEveryMethodTheLinkReachesByName) {
  const QMetaObject& link = CConnectMgr::staticMetaObject;
  const QMetaObject& window = Mainwin::staticMetaObject;
  for (const CConnectMgr::ReceiverMethod& entry : CConnectMgr::ReceiverContract()) {
    SCOPED_TRACE(entry.method);
    const int index = window.indexOfMethod(entry.method);
    ASSERT_GE(index, 0) << "Mainwin has no " << entry.method;
    const QMetaMethod method = window.method(index);
    // An entry with no signal only needs the method to be invokable and not a signal.
    if (!entry.signal) {
      EXPECT_NE(method.methodType(), QMetaMethod::Signal) << "not invokable: " << entry.method;
      continue;
    }
    EXPECT_EQ(method.methodType(), QMetaMethod::Slot) << "not a slot: " << entry.method;
    const int signal = link.indexOfSignal(entry.signal);
    ASSERT_GE(signal, 0) << "the link has no signal " << entry.signal;
    // An entry with a signal needs a slot whose arguments fit that link signal's arguments, as
    // checkConnectArgs decides.
    EXPECT_TRUE(QMetaObject::checkConnectArgs(link.method(signal), method)) << entry.signal << " -> " << entry.method;
  }
}

// Page script reaches the window through the bridge by name: a public slot or signal
// of the window that the bridge lacks is cut off from the pages, one it has beyond
// them is a door the window never opened.
TEST(Mainwin, TheBridgeOffersExactlyTheWindowsPublicSlotsAndSignals) {
  const QSet<QString> window = WindowBridgeSignatures();
  const QSet<QString> bridge = PublicSlotAndSignalSignatures(LXJsToCpp::staticMetaObject);
  EXPECT_GT(window.size(), 40);  // the window's meta-object was read
  // The difference is taken both ways: window minus bridge gives missing members, and bridge minus
  // window gives extra ones.
  for (const QString& missing : window - bridge) ADD_FAILURE() << "the bridge lacks " << missing.toStdString();
  for (const QString& extra : bridge - window) ADD_FAILURE() << "the bridge adds " << extra.toStdString();
  for (const QString& excluded : kWindowMembersNotForPages) {
    // Each excluded member must still exist on the window, so a rename cannot quietly leave it
    // reachable under its new signature.
    EXPECT_GE(Mainwin::staticMetaObject.indexOfMethod(excluded.toLatin1().constData()), 0) << excluded.toStdString();
  }
}

// After the first software list the program's own update pack is fetched when the
// installed program is older than the newest version (or of no known version).
TEST(Mainwin, OwnUpdateStartsOnlyWhenTheProgramIsOutOfDate) {
  QTemporaryDir registryDir;
  // The registry root is pointed at a temporary folder. The uninstall entry written in each case
  // is what gets read as the installed version.
  qputenv("QUILLON_REGISTRY", registryDir.path().toUtf8());
  const N4Ref<N4Config> ids = HoldN4(NewConfig());
  ids->SetString("softwareinfo", "SOFTWAREID_QUIL", "1000");
  CSoftwareMgr* const software = CSoftwareMgr::GetInstance();
  // The id table maps the program's own id key to 1000, the id under which its record and download
  // are looked up.
  software->SetSoftwareInfoConfig(ids.get());
  CGrabkitMgr* const downloads = CGrabkitMgr::GetInstance();
  Mainwin win;

  win.slots_DownloadQuillonUpdateFile();  // no record of the program yet
  EXPECT_FALSE(downloads->HasProcess(QStringLiteral("1000")));

  const quillon::RegistryStore registry(registryDir.path());
  const struct {
    const char* installed;  // nullptr: no uninstall entry
    bool started;
  } cases[] = {{"1.0.0", true}, {"2.0.0", false}, {"3.0.0", false}, {nullptr, true}};
  for (const auto& c : cases) {
    // Any entry left by an earlier case is removed, so a case without a version really has none.
    QFile::remove(registryDir.path() + QStringLiteral("/HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows/CurrentVersion/"
                                                      "Uninstall/Quillon.ini"));
    if (c.installed) {
      ASSERT_TRUE(registry.setUninstallString(QStringLiteral("Quillon"), QStringLiteral("DisplayVersion"),
                                              QLatin1String(c.installed)));
    }
    SoftwareInfo self;
    self.strSoftId = QStringLiteral("1000");
    self.strRegeditPath = QStringLiteral("Quillon");
    self.strExeName = QStringLiteral("quillon");
    self.strSoftVersion = QStringLiteral("2.0.0");
    self.strNewPackDownPath = QStringLiteral("http://127.0.0.1:9/packs/1000/full/");
    software->AddOrUpdateSoftware(self);
    // A download or window link left by an earlier case is cleared, so HasProcess and MainWindow
    // reflect this case only.
    downloads->RemoveProcess(QStringLiteral("1000"));
    downloads->SetMainWindow(nullptr);

    win.slots_DownloadQuillonUpdateFile();
    EXPECT_EQ(downloads->HasProcess(QStringLiteral("1000")), c.started) << (c.installed ? c.installed : "none");
    // When a fetch starts, the download manager is handed this window; otherwise it keeps the null
    // set above.
    EXPECT_EQ(downloads->MainWindow(), c.started ? &win : nullptr);
  }
}

}  // namespace
