// The real program as the client of a session manager of the test's own
// (xsmp_manager), on a private X server. At a logout the manager asks its clients to
// save themselves for a shutdown with interaction allowed, as desktop session
// managers do, and grants any interaction asked for: the program's visible main
// window must not cancel the shutdown, and the manager's "die" must end the program
// as the tray's exit does. A window of the test's own that refuses to close shows
// that the manager does see a cancel.
#include "CleanEnd.h"
#include "ProgramSandbox.h"
#include "QStringPrinter.h"
#include "SandboxProcess.h"
#include "XsmpManager.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const QString kTitle = QStringLiteral("ZarvaneQuillon");
// A logout: save type "both", shutdown, any interaction, not fast.
const QByteArray kLogoutSave = "save both 1 any 0";

class SessionProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display.ready());
    ASSERT_TRUE(manager.ready());
  }

  // `base` for a client of the manager with its windows on the test's X server.
  QProcessEnvironment ClientEnvironment(const QProcessEnvironment& base) const {
    return manager.clientEnvironment(display.programEnvironment(base));
  }

  // Asks the client for a logout's save: its answer ("save-yourself-done 1 ...",
  // "" when none came), and every line the manager printed up to then in *lines.
  QString SaveForLogout(QStringList* lines) {
    const QString answer =
        manager.send(kLogoutSave) ? manager.waitForLineStarting(QStringLiteral("save-yourself-done 1 ")) : QString();
    *lines = manager.lines();
    return answer;
  }

  XvfbDisplay display;
  XsmpManager manager;
};

TEST_F(SessionProcess, AWindowThatRefusesToCloseCancelsTheLogout) {
  const auto window = sandboxprocess::Start(QStringLiteral(REFUSING_WINDOW), {},
                                            ClientEnvironment(QProcessEnvironment::systemEnvironment()), QString());
  ASSERT_TRUE(manager.waitForLine(QStringLiteral("registered 1")));
  ASSERT_TRUE(display.waitForViewable(QStringLiteral("RefusingWindow"), true));

  QStringList lines;
  const QString answer = SaveForLogout(&lines);
  const std::string seen = lines.join('\n').toStdString();
  EXPECT_EQ(answer, QStringLiteral("save-yourself-done 1 success=0")) << seen;
  EXPECT_TRUE(lines.contains(QStringLiteral("interact 1"))) << seen;
  EXPECT_TRUE(lines.contains(QStringLiteral("interact-done 1 cancel=1"))) << seen;
  window->kill();
  window->waitForFinished(testwait::ScaledMs(ProgramSandbox::kWaitMs));
}

TEST_F(SessionProcess, TheMainWindowLetsTheLogoutThroughAndDieEndsTheProgram) {
  ProgramSandbox sandbox;
  ASSERT_TRUE(sandbox.ready());
  const auto program = sandbox.start({}, ClientEnvironment(sandbox.environment()));
  ASSERT_TRUE(sandbox.waitForWindow());
  ASSERT_TRUE(display.waitForViewable(kTitle, true));
  ASSERT_TRUE(manager.waitForLine(QStringLiteral("registered 1")));

  QStringList lines;
  const QString answer = SaveForLogout(&lines);
  const std::string seen = lines.join('\n').toStdString();
  EXPECT_EQ(answer, QStringLiteral("save-yourself-done 1 success=1")) << seen;
  EXPECT_FALSE(lines.contains(QStringLiteral("interact-done 1 cancel=1"))) << seen;
  // The save left the window alone: it is still up.
  EXPECT_EQ(display.mapState(kTitle), QStringLiteral("IsViewable"));

  ASSERT_TRUE(manager.send("die"));
  EXPECT_TRUE(EndedCleanly(*program, sandbox));
  // "die" quits as the tray's exit does. Qt's own way closes every window first:
  // the main window's close hides it to the tray, and a window that refused would
  // keep the program running.
  const QString log = sandbox.log();
  EXPECT_TRUE(log.contains(QStringLiteral("[Quillon自身相关]会话结束，程序退出"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("SetMainWindowVisible: hidden"))) << log.toStdString();
}

}  // namespace
