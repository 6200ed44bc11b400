// The real program's main window seen from outside, on a private X server: a second
// start brings a hidden window up, and "exit" from another program hides the window
// only when it was started with "start".
#include "ProgramSandbox.h"
#include "XvfbDisplay.h"
#include "platform/CopyData.h"
#include "platform/MessageWindowLink.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace {

const QString kTitle = QStringLiteral("ZarvaneQuillon");

class MainwinProcess : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(display.ready()); }

  // The program of `sandbox`, on the X server.
  std::unique_ptr<QProcess> start(const ProgramSandbox& sandbox, const QStringList& arguments) const {
    return sandbox.start(arguments, display.programEnvironment(sandbox.environment()));
  }

  // Runs it to its end: its exit code, or -1 when it crashed or hung.
  int run(const ProgramSandbox& sandbox, const QStringList& arguments) const {
    auto process = start(sandbox, arguments);
    if (!process->waitForFinished(testwait::ScaledMs(ProgramSandbox::kWaitMs))) return -1;
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
  }

  static bool send(const ProgramSandbox& sandbox, const QByteArray& text) {
    quillon::MessageWindowLink link(quillon::MessageWindowLink::kDefaultTimeoutMs, sandbox.runtimeFolder());
    return link.find(kTitle) && link.send(quillon::CopyData::fromText(text));
  }

  static int stop(QProcess& process) {
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (!process.waitForFinished(testwait::ScaledMs(ProgramSandbox::kWaitMs)) || process.exitStatus() != QProcess::NormalExit) return -1;
    return process.exitCode();
  }

  XvfbDisplay display;
};

TEST_F(MainwinProcess, SecondStartBringsAWindowHiddenInTheTrayUp) {
  ProgramSandbox sandbox;
  ASSERT_TRUE(sandbox.ready());
  auto first = start(sandbox, {"tray"});
  ASSERT_TRUE(sandbox.waitForWindow());
  ASSERT_TRUE(sandbox.waitForLog(QStringLiteral("托盘显示")));
  EXPECT_NE(display.mapState(kTitle), "IsViewable");

  ASSERT_EQ(run(sandbox, {}), 0);
  EXPECT_TRUE(display.waitForViewable(kTitle, true));
  EXPECT_EQ(stop(*first), 0);
  EXPECT_TRUE(display.waitForViewable(kTitle, false));
}

// The tabs of the main window take the fastest web site: its race starts once the
// download manager is there and before the window is built.
TEST_F(MainwinProcess, TheWebSiteRaceStartsBeforeTheMainWindowIsBuilt) {
  ProgramSandbox sandbox;
  ASSERT_TRUE(sandbox.ready());
  auto program = start(sandbox, {"tray"});
  ASSERT_TRUE(sandbox.waitForLog(QStringLiteral("托盘显示")));
  const QString log = sandbox.log();
  const int race = log.indexOf(QStringLiteral("代理连接测速"));
  ASSERT_GE(race, 0);
  EXPECT_LT(race, log.indexOf(QStringLiteral("Mainwin consturct begin")));
  EXPECT_EQ(stop(*program), 0);
}

TEST_F(MainwinProcess, ExitFromAnotherProgramHidesOnlyAWindowStartedWithStart) {
  struct Case {
    const char* name;
    QStringList arguments;
    bool hides;
  };
  const Case cases[] = {{"start", {"start"}, true}, {"no word", {}, false}};
  for (const Case& c : cases) {
    ProgramSandbox sandbox;
    ASSERT_TRUE(sandbox.ready());
    auto program = start(sandbox, c.arguments);
    ASSERT_TRUE(sandbox.waitForWindow()) << c.name;
    ASSERT_TRUE(display.waitForViewable(kTitle, true)) << c.name;

    ASSERT_TRUE(send(sandbox, "exit")) << c.name;
    if (c.hides) {
      EXPECT_TRUE(display.waitForViewable(kTitle, false)) << c.name;
      ASSERT_TRUE(send(sandbox, "bingtotop")) << c.name;
      EXPECT_TRUE(display.waitForViewable(kTitle, true)) << c.name;
    } else {
      // Handled before send() returned: the window is still up.
      EXPECT_EQ(display.mapState(kTitle), "IsViewable") << c.name;
    }
    EXPECT_EQ(stop(*program), 0) << c.name;
    EXPECT_TRUE(display.waitForViewable(kTitle, false)) << c.name;
  }
}

// The styled window as a person sees it, kept in the build tree for a look. It is
// drawn without OpenGL: under ASan a GL driver that is unloaded before the leak
// report would fail the run with a leak that no suppression can name.
TEST_F(MainwinProcess, ScreenshotShowsTheStyledFramelessWindow) {
  ProgramSandbox sandbox;
  ASSERT_TRUE(sandbox.ready());
  auto program = start(sandbox, {"start"});
  ASSERT_TRUE(sandbox.waitForWindow());
  ASSERT_TRUE(display.waitForViewable(kTitle, true));

  // Grabbed until the first paint has landed: the title bar in the skin's blue, not
  // the bare grey of an unstyled window.
  const QString shot = QStringLiteral(QUILLON_ARTIFACT_DIR "/mainwin.png");
  QDir().mkpath(QStringLiteral(QUILLON_ARTIFACT_DIR));
  int blue = 0;
  const auto grabBlue = [&] {
    QProcess grab;
    grab.start(QStringLiteral("import"), {QStringLiteral("-display"), display.name(), QStringLiteral("-window"),
                                          QStringLiteral("root"), shot});
    if (!grab.waitForFinished(testwait::ScaledMs(ProgramSandbox::kWaitMs)) || grab.exitCode() != 0) return -1;
    const QImage image(shot);
    if (image.isNull()) return -1;
    int count = 0;
    for (int x = 0; x < image.width(); x += 4) {
      for (int y = 0; y < 120 && y < image.height(); y += 4) {
        const QColor c = image.pixelColor(x, y);
        if (c.blue() > 120 && c.red() < 80 && c.green() > 60 && c.green() < 150) ++count;
      }
    }
    return count;
  };
  EXPECT_TRUE(testwait::PollUntil([&] { return (blue = grabBlue()) > 1000; },
                                  std::chrono::milliseconds(ProgramSandbox::kWaitMs), [] { QThread::msleep(100); }))
      << "no skin-blue title bar in " << shot.toStdString() << " (" << blue << ")";

  // Painted by now, without OpenGL.
  QFile maps(QStringLiteral("/proc/%1/maps").arg(program->processId()));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  const QByteArray mapped = maps.readAll();
  EXPECT_FALSE(mapped.contains("_dri.so")) << "a Mesa driver is mapped";
  EXPECT_FALSE(mapped.contains("xcbglintegrations")) << "Qt's GL integration is loaded";
  EXPECT_EQ(stop(*program), 0);
}

}  // namespace
