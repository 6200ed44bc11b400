// The test's end of xsmp_manager (beside this file), a session manager of the
// test's own: it starts the manager with an ICE authority file of its own, gives
// the environment that makes a Qt program its client, sends it commands and waits
// for the lines it prints. Stopped with the object.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>

#include "PollUntil.h"

class XsmpManager {
 public:
  static constexpr int kWaitMs = 60000;
  // The manager's own limit on its run: longer than any test that uses it.
  static constexpr int kLimitMs = 600000;

  XsmpManager() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ICEAUTHORITY"), iceAuthority());
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(XSMP_MANAGER), {QStringLiteral("--limit-ms"), QString::number(kLimitMs)});
    process_.waitForStarted(testwait::ScaledMs(kWaitMs));
    const QString prefix = QStringLiteral("listening ");
    if (waitFor([&] { return !lines_.isEmpty(); }) && lines_.first().startsWith(prefix)) {
      address_ = lines_.first().mid(prefix.size());
    }
  }

  ~XsmpManager() {
    process_.closeWriteChannel();  // its input's end stops it
    if (!process_.waitForFinished(testwait::ScaledMs(kWaitMs))) {
      process_.kill();
      process_.waitForFinished(testwait::ScaledMs(kWaitMs));
    }
  }

  XsmpManager(const XsmpManager&) = delete;
  XsmpManager& operator=(const XsmpManager&) = delete;

  bool ready() const { return !address_.isEmpty(); }

  // `base` with this manager as its session manager.
  QProcessEnvironment clientEnvironment(QProcessEnvironment base) const {
    base.insert(QStringLiteral("SESSION_MANAGER"), address_);
    base.insert(QStringLiteral("ICEAUTHORITY"), iceAuthority());
    return base;
  }

  // One command (see xsmp_manager.cpp); true once written.
  bool send(const QByteArray& command) {
    return process_.state() == QProcess::Running && process_.write(command + '\n') == command.size() + 1 &&
           process_.waitForBytesWritten(testwait::ScaledMs(kWaitMs));
  }

  // Every line printed so far.
  QStringList lines() {
    Read(0);
    return lines_;
  }

  // True once the manager has printed `line`.
  bool waitForLine(const QString& line) {
    return waitFor([&] { return lines_.contains(line); });
  }

  // The first line printed that starts with `prefix`, once there is one; "" when
  // none came in time.
  QString waitForLineStarting(const QString& prefix) {
    QString found;
    waitFor([&] {
      for (const QString& line : lines_) {
        if (line.startsWith(prefix)) {
          found = line;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  QString iceAuthority() const { return dir_.filePath(QStringLiteral("ICEauthority")); }

  // True once `done` holds, the manager's output read meanwhile.
  template <typename Predicate>
  bool waitFor(Predicate done) {
    return testwait::PollUntil(done, std::chrono::milliseconds(kWaitMs), [&] { Read(50); });
  }

  // Takes in what the manager printed, waiting up to `ms` for more.
  void Read(int ms) {
    if (process_.canReadLine()) {
    } else if (process_.state() == QProcess::Running) {
      process_.waitForReadyRead(ms);
    } else {
      QThread::msleep(ms);
    }
    while (process_.canReadLine()) lines_ << QString::fromUtf8(process_.readLine()).trimmed();
  }

  QTemporaryDir dir_;
  QProcess process_;
  QStringList lines_;
  QString address_;
};
