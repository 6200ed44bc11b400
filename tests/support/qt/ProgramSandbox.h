// A program folder of its own for process tests: the built program and its shared
// libraries copied into a throw-away folder, with a runtime folder (lock, window
// sockets) of its own, so tests running side by side never share a lock, a socket
// or a log. Programs start on the offscreen platform under the C locale.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include "PollUntil.h"
#include "SandboxProcess.h"

class ProgramSandbox {
 public:
  static constexpr int kWaitMs = sandboxprocess::kWaitMs;

  ProgramSandbox() {
    QDir root(dir_.path());
    root.mkpath(QStringLiteral("prog"));
    root.mkpath(QStringLiteral("run"));
    QFile::setPermissions(runtimeFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QDir bin(QStringLiteral(QUILLON_BIN_DIR));
    QStringList files = bin.entryList({QStringLiteral("lib*.so*")}, QDir::Files);
    files << QStringLiteral("quillon");
    for (const QString& name : files) copied_ = QFile::copy(bin.filePath(name), programFolder() + name) && copied_;
  }

  // False when the program could not be laid out.
  bool ready() const { return copied_ && dir_.isValid(); }

  QString programFolder() const { return dir_.path() + QStringLiteral("/prog/"); }
  QString runtimeFolder() const { return dir_.path() + QStringLiteral("/run"); }
  QString logPath() const { return programFolder() + QStringLiteral("log/info.log"); }
  QString windowSocket(const QString& title = QStringLiteral("ZarvaneQuillon")) const {
    return runtimeFolder() + QLatin1Char('/') + title;
  }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = sandboxprocess::Environment(runtimeFolder());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
  }

  // Starts the program with `arguments`; its output goes to the test's output.
  std::unique_ptr<QProcess> start(const QStringList& arguments, const QProcessEnvironment& env) const {
    return sandboxprocess::Start(programFolder() + QStringLiteral("quillon"), arguments, env, dir_.path());
  }
  std::unique_ptr<QProcess> start(const QStringList& arguments) const { return start(arguments, environment()); }

  // Runs the program to its end: its exit code, or -1 when it crashed or hung.
  int run(const QStringList& arguments) const { return sandboxprocess::Finish(*start(arguments)); }

  // True once a window of the program answers on its socket.
  bool waitForWindow() const {
    QDeadlineTimer deadline(testwait::ScaledMs(kWaitMs));
    while (!deadline.hasExpired()) {
      QLocalSocket probe;
      probe.connectToServer(windowSocket());
      if (probe.waitForConnected(1000)) return true;
      QThread::msleep(20);
    }
    return false;
  }

  QString log() const {
    QFile file(logPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  QStringList logLines() const { return log().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

  // True once the log holds `fragment` at least `count` times.
  bool waitForLog(const QString& fragment, int count = 1) const {
    return testwait::PollUntil([&] { return log().count(fragment) >= count; }, std::chrono::milliseconds(kWaitMs),
                               [] { QThread::msleep(20); });
  }

 private:
  QTemporaryDir dir_;
  bool copied_ = true;
};
