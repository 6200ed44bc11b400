// The X servers the project starts: the tests' XvfbDisplay and the demo's own
// (demo/x-server.sh). Both keep what a client left on them when their last client
// leaves (a server that resets then refuses the clients that come meanwhile), and
// the demo's is started again when it does not answer.
#include "PollUntil.h"
#include "XvfbDisplay.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <sys/types.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const QString kScript = QStringLiteral(QUILLON_SOURCE_DIR "/demo/x-server.sh");

struct Ran {
  int code = -1;  // -1: it did not end in time
  QByteArray out;
  QByteArray err;
};

Ran RunProgram(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  Ran ran;
  if (!process.waitForFinished(static_cast<int>(testwait::Scaled(120s).count()))) {
    process.kill();
    process.waitForFinished();
    return ran;
  }
  ran.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  ran.out = process.readAllStandardOutput();
  ran.err = process.readAllStandardError();
  return ran;
}

bool Answers(const QString& display) {
  return RunProgram(QStringLiteral("xwininfo"), {QStringLiteral("-display"), display, QStringLiteral("-root")}).code == 0;
}

// One client sets a property of the root window and leaves; two more, one after
// the other, read it. A server that resets when its last client leaves has lost
// it by then, or refuses a reader that comes during the reset.
bool KeepsStateBetweenClients(const QString& display) {
  const QStringList root{QStringLiteral("-display"), display, QStringLiteral("-root")};
  const QStringList set{QStringLiteral("-f"),   QStringLiteral("QUILLON_MARK"), QStringLiteral("8s"),
                        QStringLiteral("-set"), QStringLiteral("QUILLON_MARK"), QStringLiteral("kept")};
  if (RunProgram(QStringLiteral("xprop"), root + set).code != 0) return false;
  for (int reader = 0; reader < 2; ++reader) {
    QThread::msleep(100);  // time for the server to see the last client go
    const Ran read = RunProgram(QStringLiteral("xprop"), root + QStringList{QStringLiteral("QUILLON_MARK")});
    if (read.code != 0 || !read.out.contains("\"kept\"")) return false;
  }
  return true;
}

// True when process `pid` has ended (a zombie nobody has reaped yet counts as ended).
bool Gone(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return pid > 0;
  const QByteArray line = stat.readAll();
  return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

class XServers : public ::testing::Test {
 protected:
  ~XServers() override { DemoScript(QStringLiteral("stop")); }

  // demo/x-server.sh COMMAND on a state folder of this test's own.
  Ran DemoScript(const QString& command) {
    return RunProgram(QStringLiteral("bash"), {kScript, command, state()}, environment);
  }
  QString state() const { return folder.path() + QStringLiteral("/state"); }
  // The display of `start`'s or `answers`' output, "" without one.
  static QString DisplayOf(const Ran& ran) {
    const QByteArray line = ran.out.trimmed();
    return line.startsWith("DISPLAY=") ? QString::fromLatin1(line.mid(8)) : QString();
  }

  QTemporaryDir folder;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

TEST_F(XServers, KeepWhatAClientLeftWhenTheirLastClientLeaves) {
  XvfbDisplay display;
  ASSERT_TRUE(display.ready()) << display.serverLog().toStdString();
  EXPECT_TRUE(KeepsStateBetweenClients(display.name())) << "the tests' XvfbDisplay";

  const Ran started = DemoScript(QStringLiteral("start"));
  ASSERT_EQ(started.code, 0) << started.err.toStdString();
  EXPECT_TRUE(KeepsStateBetweenClients(DisplayOf(started))) << "the demo's x-server.sh";
}

TEST_F(XServers, TheDemoServerAnswersUntilItIsStopped) {
  const Ran started = DemoScript(QStringLiteral("start"));
  ASSERT_EQ(started.code, 0) << started.err.toStdString();
  const QString display = DisplayOf(started);
  ASSERT_FALSE(display.isEmpty()) << started.out.toStdString();
  EXPECT_TRUE(Answers(display));
  const Ran asked = DemoScript(QStringLiteral("answers"));
  EXPECT_EQ(asked.code, 0);
  EXPECT_EQ(DisplayOf(asked), display);

  QFile pidFile(state() + QStringLiteral("/pid"));
  ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
  const pid_t pid = pidFile.readAll().trimmed().toInt();
  EXPECT_EQ(DemoScript(QStringLiteral("stop")).code, 0);
  EXPECT_TRUE(Gone(pid));
  EXPECT_NE(DemoScript(QStringLiteral("answers")).code, 0);
}

// Xvfb stood in for by a script that fails its first starts in some way, then runs
// the real one.
TEST_F(XServers, TheDemoServerIsStartedAgainWhenItDoesNotAnswer) {
  const QString realXvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  ASSERT_FALSE(realXvfb.isEmpty());
  // A display number nobody serves.
  int unserved = 4000 + ::getpid() % 1000;
  while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(unserved))) ++unserved;
  const struct {
    const char* what;
    const char* failure;  // shell code of a start that fails
    int failures;
    bool comesUp;
  } cases[] = {
      {"one ends at once", "exit 1", 1, true},
      {"one takes a display it does not serve and hangs",
       "for a; do [ \"$last\" = -displayfd ] && eval \"echo @UNSERVED@ >&$a\"; last=$a; done; exec sleep 600", 1, true},
      {"none ever comes up", "exit 1", 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir stub;
    const QString starts = stub.path() + QStringLiteral("/starts");
    QFile fake(stub.path() + QStringLiteral("/Xvfb"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write(QStringLiteral("#!/bin/sh\n"
                              "echo \"$$ $*\" >> '%1'\n"
                              "if [ \"$(wc -l < '%1')\" -le %2 ]; then %3; fi\n"
                              "exec '%4' \"$@\"\n")
                   .arg(starts)
                   .arg(c.failures)
                   .arg(QString::fromLatin1(c.failure).replace(QStringLiteral("@UNSERVED@"), QString::number(unserved)))
                   .arg(realXvfb)
                   .toUtf8());
    fake.close();
    fake.setPermissions(fake.permissions() | QFileDevice::ExeOwner);
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), stub.path() + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));

    const Ran started = DemoScript(QStringLiteral("start"));
    QFile startsFile(starts);
    ASSERT_TRUE(startsFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = startsFile.readAll().trimmed().split('\n');
    EXPECT_EQ(lines.size(), c.comesUp ? c.failures + 1 : c.failures);
    for (int i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i].contains(" -noreset")) << lines[i].toStdString();
      const bool running = c.comesUp && i == lines.size() - 1;
      if (!running) {
        EXPECT_TRUE(Gone(lines[i].split(' ').front().toInt())) << "a failed server is left: " << lines[i].toStdString();
      }
    }
    if (c.comesUp) {
      EXPECT_EQ(started.code, 0) << started.err.toStdString();
      const QString display = DisplayOf(started);
      EXPECT_NE(display, QStringLiteral(":%1").arg(unserved));
      EXPECT_TRUE(Answers(display)) << display.toStdString();
    } else {
      EXPECT_EQ(started.code, 1);
      EXPECT_TRUE(started.out.isEmpty()) << started.out.toStdString();
      EXPECT_TRUE(started.err.contains("no X server came up in 3 tries")) << started.err.toStdString();
      EXPECT_FALSE(QFile::exists(state() + QStringLiteral("/pid")));
    }
    DemoScript(QStringLiteral("stop"));
  }
}

}  // namespace
