// Packs laid out as the download servers hold them, for tests: demo/packs/
// client-files.sh writes the demo's stand-in client files (or a test writes its own
// under source()), make-packs.sh packs them with lx_pack. Serve server() with
// DemoWebSite (tests/app) to download them over HTTP.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <map>
#include <utility>

#include "PollUntil.h"

class TestPacks {
 public:
  static constexpr int kScriptWaitMs = 60000;
  // The same, scaled: a script spawns a process per file, which a loaded machine
  // runs slowly.
  static int ScriptWaitMs() {
    return static_cast<int>(testwait::Scaled(std::chrono::milliseconds(kScriptWaitMs)).count());
  }

  // The figures of one pack's file list, as the software list carries them.
  struct ListFigures {
    int xmlSize = 0;
    QString xmlCrc;
    qint64 packBytes = 0;  // the pack's packed files together
  };

  explicit TestPacks(const QString& folder) : folder_(folder) { QDir().mkpath(folder_); }

  QString source() const { return folder_ + QStringLiteral("/source"); }
  // The folder to serve at /packs/: <id>/<kind>/... of every pack.
  QString server() const { return folder_ + QStringLiteral("/server/packs"); }

  // The demo's six clients, 1001 to 1006, each with a "full" and an "update" pack.
  bool WriteDemoClients() const { return Run(QStringLiteral("client-files.sh"), {source()}); }

  // Packs everything under source(); false when the script fails.
  bool Make() {
    if (!Run(QStringLiteral("make-packs.sh"), {PackTool(), source(),
                                               folder_ + QStringLiteral("/server")}))
      return false;
    QFile summary(folder_ + QStringLiteral("/server/packs.txt"));
    if (!summary.open(QIODevice::ReadOnly)) return false;
    figures_.clear();
    for (const QString& line : QString::fromUtf8(summary.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      const QStringList f = line.split(QLatin1Char(' '));
      if (f.size() != 5) return false;
      figures_[{f[0], f[1]}] = ListFigures{f[2].toInt(), f[3], f[4].toLongLong()};
    }
    return true;
  }

  const std::map<std::pair<QString, QString>, ListFigures>& figures() const { return figures_; }
  ListFigures figures(const QString& id, const QString& kind) const {
    const auto it = figures_.find({id, kind});
    return it == figures_.end() ? ListFigures{} : it->second;
  }

  // Packs one file as the servers hold it: the packed size and the CRC of `file`,
  // the figures a list gives; a size of 0 when the pack tool fails.
  static ListFigures PackFile(const QString& file, const QString& packed) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(PackTool(), {file, packed});
    if (!process.waitForFinished(ScriptWaitMs()) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
      process.kill();
      process.waitForFinished();
      return ListFigures{};
    }
    const QStringList f = QString::fromUtf8(process.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    return f.size() == 2 ? ListFigures{f[0].toInt(), f[1]} : ListFigures{};
  }

  // The download path of a pack served at `port`.
  static QString DownPath(int port, const QString& id, const QString& kind) {
    return QStringLiteral("http://127.0.0.1:%1/packs/%2/%3/").arg(port).arg(id, kind);
  }

 private:
  bool Run(const QString& script, const QStringList& arguments) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(QUILLON_SOURCE_DIR "/demo/packs/") + script, arguments);
    if (!process.waitForFinished(ScriptWaitMs())) {
      process.kill();
      process.waitForFinished();
      return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  }

  static QString PackTool() { return QStringLiteral(QUILLON_BIN_DIR "/lx_pack"); }

  QString folder_;
  std::map<std::pair<QString, QString>, ListFigures> figures_;
};
