// The X servers the project starts keep what a client left on them when their last
// client leaves (a server that resets then refuses the clients that come meanwhile).
#include "PollUntil.h"
#include "XvfbDisplay.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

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

TEST(XServers, KeepWhatAClientLeftWhenTheirLastClientLeaves) {
  XvfbDisplay display;
  ASSERT_TRUE(display.ready()) << display.serverLog().toStdString();
  EXPECT_TRUE(KeepsStateBetweenClients(display.name())) << "the tests' XvfbDisplay";
}

}  // namespace
