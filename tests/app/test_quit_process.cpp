// The real program ended while its pages still load, on a private X server: the
// firm's site takes connections and never answers, so the tabs (or the software
// manager's page) are loading when the program is asked to end. Whichever way it is
// asked, and when its X server goes (as at the desktop session's end), it ends
// cleanly: exit status 0, the normal-exit line, no crash dump. A crash still ends as
// a crash.
#include "CleanEnd.h"
#include "Loopback.h"
#include "ProgramSandbox.h"
#include "TempFiles.h"
#include "XvfbDisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace {

const QString kTitle = QStringLiteral("ZarvaneQuillon");
const QString kManagerTitle = QStringLiteral("软件管家");
// The middle of the icon bar's third client (not installed here) in the main window:
// a click opens the software manager.
constexpr int kIconX = 301;
constexpr int kIconY = 558;

bool Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

class QuitProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display.ready());
    ASSERT_TRUE(sandbox.ready());
    ASSERT_GT(silent.port(), 0);
  }

  void TearDown() override {
    if (tray) {
      tray->kill();
      tray->waitForFinished(testwait::ScaledMs(ProgramSandbox::kWaitMs));
    }
  }

  // The firm's site (website_default and the one site of the race) at `port`.
  bool WriteSite(int port) const {
    const QString site = QStringLiteral("127.0.0.1:%1").arg(port);
    const QString pages = QStringLiteral(
                              "[sitepageinfo]\nwebsite_default=http://%1\nwebsite_count=1\nwebsite_1=%1\n"
                              "PAGE_INDEX=/index.html\nPAGE_HQJY=/trade.html\n")
                              .arg(site);
    const std::string packed = testfiles::gzip_member(pages.toStdString());
    const QString conf = sandbox.programFolder() + QStringLiteral("conf");
    return QDir().mkpath(conf) && Write(conf + QStringLiteral("/pageurlinfo.ini.rar"), QByteArray::fromStdString(packed));
  }

  // A software manager's page whose picture comes from `port`.
  bool WriteSoftwarePage(int port) const {
    const QString folder = sandbox.programFolder() + QStringLiteral("softwarepage");
    const QByteArray page = QStringLiteral("<html><body><img src=\"http://127.0.0.1:%1/soft.png\"></body></html>")
                                .arg(port)
                                .toUtf8();
    return QDir().mkpath(folder) && Write(folder + QStringLiteral("/SoftwareMgr.html"), page);
  }

  // With the witness of grabkit's end preloaded, where the plain build has it.
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = display.programEnvironment(sandbox.environment());
#ifdef GRABKIT_END_WITNESS
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(GRABKIT_END_WITNESS));
    env.insert(QStringLiteral("GRABKIT_END_WITNESS_LOG"), sandbox.logPath());
#endif
    return env;
  }

  // Starts the program; true once its window is on screen.
  bool StartProgram() {
    program = sandbox.start({}, Environment());
    return sandbox.waitForWindow() && display.waitForViewable(kTitle, true);
  }

  // True once the silent server holds at least `count` connections.
  bool WaitForConnections(int count) {
    return Eventually([&] { return silent.Taken() >= count; });
  }

  // Starts the program with the silent server as the firm's site; succeeds once its
  // window is on screen and its tabs load (one connection for the web-site race,
  // one at least for the home page).
  ::testing::AssertionResult StartProgramWhileItsTabsLoad() {
    if (!WriteSite(silent.port())) return ::testing::AssertionFailure() << "the site was not written";
    if (!StartProgram()) return ::testing::AssertionFailure() << "the main window never came up";
    if (!WaitForConnections(2)) return ::testing::AssertionFailure() << "the home page was never asked for";
    return ::testing::AssertionSuccess();
  }

  // xdotool on the test's X server; true when it succeeded, its output in *out.
  bool Xdotool(const QStringList& arguments, QString* out = nullptr) const {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.name());
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    const bool done = tool.waitForFinished(testwait::ScaledMs(ProgramSandbox::kWaitMs)) && tool.exitStatus() == QProcess::NormalExit &&
                      tool.exitCode() == 0;
    if (out) *out = QString::fromUtf8(tool.readAllStandardOutput());
    return done;
  }

  // The first window xdotool finds with `arguments` (after "search"); "" when none.
  QString FindWindow(const QStringList& arguments) const {
    QString out;
    if (!Xdotool(QStringList{QStringLiteral("search")} + arguments, &out)) return QString();
    return out.section(QLatin1Char('\n'), 0, 0).trimmed();
  }

  // A system tray on the display (trayer, at the bottom left, out of the main
  // window's way), before the program starts, so that its tray icon docks there.
  bool StartTray() {
    tray = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.name());
    tray->setProcessEnvironment(env);
    tray->setProcessChannelMode(QProcess::ForwardedChannels);
    tray->start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                                           QStringLiteral("left"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                                           QStringLiteral("--width"), QStringLiteral("64"), QStringLiteral("--height"),
                                           QStringLiteral("32"), QStringLiteral("--SetDockType"), QStringLiteral("false")});
    return tray->waitForStarted(testwait::ScaledMs(ProgramSandbox::kWaitMs)) && Eventually([&] { return !TrayPanel().isEmpty(); });
  }

  // trayer's panel, where the icons dock; "" while there is none.
  QString TrayPanel() const { return FindWindow({QStringLiteral("--classname"), QStringLiteral("panel")}); }

  // What xwininfo says on the test's X server with `arguments`; "" when it failed.
  QString Xwininfo(const QStringList& arguments) const {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), QStringList{QStringLiteral("-display"), display.name()} + arguments);
    if (!info.waitForFinished(testwait::ScaledMs(ProgramSandbox::kWaitMs)) || info.exitCode() != 0) return QString();
    return QString::fromUtf8(info.readAll());
  }

  // True once `done` holds, polled within the time-out.
  template <typename Predicate>
  static bool Eventually(Predicate done) {
    return testwait::PollUntil(done, std::chrono::milliseconds(ProgramSandbox::kWaitMs), [] { QThread::msleep(50); });
  }

  // True once the program's icon has docked in the panel.
  bool WaitForTrayIcon() const {
    return Eventually([&] {
      return Xwininfo({QStringLiteral("-tree"), QStringLiteral("-id"), TrayPanel()})
          .contains(QStringLiteral("(\"quillon\" \"quillon\")"));
    });
  }

  // True while a menu of the program is on screen: a top-level window of the
  // program's class named after it (the main window has its title, the tray icon
  // lies inside the panel).
  bool TrayMenuIsUp() const {
    static const QRegularExpression menu(QStringLiteral("(0x[0-9a-f]+) \"quillon\": \\(\"quillon\" \"quillon\"\\)"));
    auto windows = menu.globalMatch(Xwininfo({QStringLiteral("-root"), QStringLiteral("-children")}));
    while (windows.hasNext()) {
      if (Xwininfo({QStringLiteral("-id"), windows.next().captured(1)}).contains(QStringLiteral("IsViewable"))) return true;
    }
    return false;
  }

  // The tray menu's exit item: a right click on the docked icon (the panel's first
  // place), then, once the menu is up, its last item by keyboard.
  bool ChooseTrayExit() const {
    return Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), TrayPanel(), QStringLiteral("12"),
                    QStringLiteral("16"), QStringLiteral("click"), QStringLiteral("3")}) &&
           Eventually([&] { return TrayMenuIsUp(); }) &&
           Xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")});
  }

  // The program ended with status 0, logged its normal end and left no dump; grabkit
  // was stopped before that line, so that none of its reports (a race's time-out, a
  // download's progress) could reach the program while it was taken down.
  void ExpectCleanEnd(const char* how) {
    ASSERT_TRUE(program) << how;
    EXPECT_TRUE(EndedCleanly(*program, sandbox)) << how;
#ifdef GRABKIT_END_WITNESS
    const QString log = sandbox.log();
    const int stopped = log.indexOf(QStringLiteral("\ngrabkit stopped\n"));
    EXPECT_GE(stopped, 0) << how << ": grabkit was never stopped\n" << log.toStdString();
    EXPECT_LT(stopped, log.indexOf(QStringLiteral("[Quillon自身相关]程序正常退出"))) << how << "\n" << log.toStdString();
#endif
  }

  XvfbDisplay display;
  ProgramSandbox sandbox;
  httptest::SilentPort silent;
  std::unique_ptr<QProcess> program;
  std::unique_ptr<QProcess> tray;
};

TEST_F(QuitProcess, EndsCleanlyBySignalWhileItsTabsLoad) {
  ASSERT_TRUE(StartProgramWhileItsTabsLoad());
  ::kill(static_cast<pid_t>(program->processId()), SIGTERM);
  ExpectCleanEnd("SIGTERM");
}

TEST_F(QuitProcess, EndsCleanlyByTheTrayMenuWhileItsTabsLoad) {
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) << "trayer is not installed";
  ASSERT_TRUE(StartTray());
  ASSERT_TRUE(StartProgramWhileItsTabsLoad());
  ASSERT_TRUE(WaitForTrayIcon());
  ASSERT_TRUE(ChooseTrayExit());
  ExpectCleanEnd("the tray's exit item");
}

// Qt ends the program with exit(1) when its X connection breaks; the program ends
// cleanly instead and says why.
TEST_F(QuitProcess, EndsCleanlyWhenItsXServerGoesWhileItsTabsLoad) {
  ASSERT_TRUE(StartProgramWhileItsTabsLoad());
  display.stop();
  ExpectCleanEnd("the X server gone");
  const QString log = sandbox.log();
  // With xcb's code for a connection that read its end (XCB_CONN_ERROR).
  EXPECT_TRUE(log.contains(QStringLiteral("[Quillon自身相关]与桌面的连接断开，程序退出，错误码:1"))) << log.toStdString();
  // The log was ended there: nothing came after the normal-exit line.
  EXPECT_TRUE(log.trimmed().endsWith(QStringLiteral("[Quillon自身相关]程序正常退出"))) << log.toStdString();
  EXPECT_FALSE(QFileInfo::exists(sandbox.windowSocket()));
}

// Only an exit() is turned into a clean end: a crash on the X server still ends as
// a crash, with its dump.
TEST_F(QuitProcess, ACrashOnItsXServerStillLeavesADump) {
#if defined(QUILLON_ASAN_BUILD) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "no crash handler in sanitizer builds";
#endif
  ASSERT_TRUE(StartProgramWhileItsTabsLoad());
  ::kill(static_cast<pid_t>(program->processId()), SIGSEGV);
  ASSERT_TRUE(program->waitForFinished(testwait::ScaledMs(ProgramSandbox::kWaitMs)));
  EXPECT_EQ(program->exitStatus(), QProcess::CrashExit);
  EXPECT_EQ(QDir(sandbox.programFolder() + QStringLiteral("dump")).entryList(QDir::Files).size(), 1);
  EXPECT_FALSE(sandbox.log().contains(QStringLiteral("[Quillon自身相关]程序正常退出")));
}

// The tabs are done (their site refuses), the software manager's page is not.
TEST_F(QuitProcess, EndsCleanlyWhileTheSoftwareManagersPageLoads) {
  const httptest::RefusingPort refusing;
  ASSERT_TRUE(WriteSite(refusing.port()));
  ASSERT_TRUE(WriteSoftwarePage(silent.port()));
  ASSERT_TRUE(StartProgram());
  const QString window = FindWindow({QStringLiteral("--onlyvisible"), QStringLiteral("--name"), kTitle});
  ASSERT_FALSE(window.isEmpty());
  ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(kIconX),
                       QString::number(kIconY), QStringLiteral("click"), QStringLiteral("1")}));
  ASSERT_TRUE(display.waitForViewable(kManagerTitle, true));
  ASSERT_TRUE(WaitForConnections(1)) << "the software manager's page never asked for its picture";
  ::kill(static_cast<pid_t>(program->processId()), SIGTERM);
  ExpectCleanEnd("SIGTERM with the software manager loading");
}

}  // namespace
