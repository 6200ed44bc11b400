// A private X server for the few tests that need real windows seen from outside the
// program: Xvfb on a display number it picks itself, a 1280 by 1024 screen, no TCP,
// stopped with the object, or earlier with stop() (the server going under its
// clients). It runs with -noreset: without it, it resets whenever its last client
// leaves and refuses the clients that connect meanwhile (a program that starts while
// a test polls with xwininfo or xdotool). It is ready once a client (xwininfo) has
// been answered; a server that does not answer is replaced, up to three times. Its
// own messages go to a file, so that it never waits on a full pipe and a failing
// test can show them (serverLog()). mapState() asks the server, with xwininfo,
// whether a top-level window of some title is on screen.
#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>

#include <chrono>
#include <memory>

#include "PollUntil.h"

class XvfbDisplay {
 public:
  static constexpr int kWaitMs = 30000;

  XvfbDisplay() {
    log_.open();
    for (int attempt = 0; attempt < 3 && name_.isEmpty(); ++attempt) {
      const QString name = Start();
      if (!name.isEmpty() && Answers(name)) {
        name_ = name;
      } else {
        stop();
      }
    }
  }

  ~XvfbDisplay() { stop(); }

  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool ready() const { return !name_.isEmpty(); }
  QString name() const { return name_; }  // for DISPLAY
  bool running() const { return server_->state() == QProcess::Running; }
  // True when the server answers a client now (xwininfo -root).
  bool answers() const { return Answers(name_); }
  // Ends the server as a session's end does (SIGTERM), waiting for it to go; its
  // clients lose their connections. A server already gone is left alone.
  void stop() {
    if (!server_ || server_->state() == QProcess::NotRunning) return;
    server_->terminate();
    if (!server_->waitForFinished(testwait::ScaledMs(kWaitMs))) {
      server_->kill();
      server_->waitForFinished(testwait::ScaledMs(kWaitMs));
    }
  }
  // What the server wrote, for a failing test's message.
  QString serverLog() const {
    QFile file(log_.fileName());
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
  }

  // `base` for a Qt program that shows its windows on this server. Qt's GLX
  // integration is kept out: it would load Mesa's software driver, which leaks and
  // is unloaded before LeakSanitizer reports, so the report could name no module.
  // The program draws nothing with OpenGL.
  QProcessEnvironment programEnvironment(QProcessEnvironment base) const {
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    base.insert(QStringLiteral("DISPLAY"), name_);
    base.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    return base;
  }

  // "IsViewable", "IsUnMapped" or "IsUnviewable"; empty when the server has no
  // window of that title.
  QString mapState(const QString& title) const {
    QByteArray out;
    if (!Xwininfo(name_, {QStringLiteral("-name"), title}, &out)) return QString();
    static const QRegularExpression mapState(QStringLiteral("Map State: (\\w+)"));
    const auto match = mapState.match(QString::fromLatin1(out));
    return match.hasMatch() ? match.captured(1) : QString();
  }

  // True once the window of that title is on screen (`viewable`) or is not (unmapped
  // or absent), polled within the time-out.
  bool waitForViewable(const QString& title, bool viewable) const {
    return testwait::PollUntil([&] { return (mapState(title) == QLatin1String("IsViewable")) == viewable; },
                               std::chrono::milliseconds(kWaitMs), [] { QThread::msleep(50); });
  }

 private:
  // A new server; the display it took, "" when it did not start.
  QString Start() {
    server_ = std::make_unique<QProcess>();
    server_->setStandardErrorFile(log_.fileName(), QIODevice::Append);
    // -displayfd: the server writes the display number it took to this descriptor.
    server_->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                                             QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QDeadlineTimer deadline(testwait::Scaled(std::chrono::milliseconds(kWaitMs)).count());
    QByteArray out;
    while (!out.contains('\n') && !deadline.hasExpired() && server_->state() != QProcess::NotRunning) {
      server_->waitForReadyRead(100);
      out += server_->readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    return ok ? QStringLiteral(":%1").arg(number) : QString();
  }

  // xwininfo on the display `name` with `arguments`: true when it ran and succeeded,
  // its output in *out when given.
  static bool Xwininfo(const QString& name, const QStringList& arguments, QByteArray* out = nullptr) {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), QStringList{QStringLiteral("-display"), name} + arguments);
    if (!info.waitForFinished(testwait::ScaledMs(kWaitMs)) || info.exitStatus() != QProcess::NormalExit || info.exitCode() != 0) return false;
    if (out) *out = info.readAll();
    return true;
  }

  // True when a client on `name` is answered.
  static bool Answers(const QString& name) { return Xwininfo(name, {QStringLiteral("-root")}); }

  QTemporaryFile log_;
  std::unique_ptr<QProcess> server_;
  QString name_;
};
