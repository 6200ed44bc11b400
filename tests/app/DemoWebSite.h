// The demo web site served by a real nginx on loopback for the length of a test
// program: demo/web-site.sh starts it on two free ports (the firm's site and the
// same pages as another origin) with its state in a folder of the build tree, and
// stops it again. Given a packs folder (TestPacks.h), the firm's site also serves it
// at /packs/.
#pragma once

#include <QDir>
#include <QProcess>
#include <QString>

#include "PollUntil.h"

class DemoWebSite {
 public:
  static constexpr int kScriptWaitMs = 60000;

  explicit DemoWebSite(const QString& stateDir, const QString& packsDir = QString()) : stateDir_(stateDir) {
    QDir().mkpath(stateDir_);
    const QString out = Run(QStringLiteral("start"), packsDir);
    for (const QString& line : out.split(QLatin1Char('\n'))) {
      if (line.startsWith(QLatin1String("WEB_PORT="))) webPort_ = line.mid(9).toInt();
      if (line.startsWith(QLatin1String("OTHER_PORT="))) otherPort_ = line.mid(11).toInt();
    }
  }
  ~DemoWebSite() { Run(QStringLiteral("stop")); }
  DemoWebSite(const DemoWebSite&) = delete;
  DemoWebSite& operator=(const DemoWebSite&) = delete;

  bool running() const { return webPort_ > 0 && otherPort_ > 0; }
  // The server goes away (its connections are closed) and comes back on the same
  // ports; true when it is back.
  void Stop() const { Run(QStringLiteral("stop")); }
  bool StartAgain() const {
    return Run(QStringLiteral("restart")).contains(QStringLiteral("WEB_PORT=%1\n").arg(webPort_));
  }
  int webPort() const { return webPort_; }
  // "http://127.0.0.1:<web port>": the firm's site.
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(webPort_); }
  // The same pages from an origin that is not one of the firm's sites.
  QString otherBase() const { return QStringLiteral("http://127.0.0.1:%1").arg(otherPort_); }

 private:
  QString Run(const QString& command, const QString& packsDir = QString()) const {
    QStringList arguments{command, stateDir_};
    if (!packsDir.isEmpty()) arguments << packsDir;
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(QStringLiteral(QUILLON_SOURCE_DIR "/demo/web-site.sh"), arguments);
    if (!script.waitForFinished(testwait::ScaledMs(kScriptWaitMs))) {
      script.kill();
      script.waitForFinished();
    }
    return QString::fromUtf8(script.readAllStandardOutput());
  }

  QString stateDir_;
  int webPort_ = 0;
  int otherPort_ = 0;
};
