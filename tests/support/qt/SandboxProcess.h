// Programs that process tests start from a sandbox folder: under the C locale, with
// a runtime folder (lock, window sockets) of the sandbox's own, their output going
// to the test's output.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

#include "PollUntil.h"

namespace sandboxprocess {

constexpr int kWaitMs = 60000;

inline QProcessEnvironment Environment(const QString& runtimeFolder) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QUILLON_RUNTIME_DIR"), runtimeFolder);
  for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE", "LANGUAGE"}) env.remove(QString::fromLatin1(name));
  return env;
}

inline std::unique_ptr<QProcess> Start(const QString& program, const QStringList& arguments,
                                       const QProcessEnvironment& env, const QString& workingFolder) {
  auto process = std::make_unique<QProcess>();
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->setProcessEnvironment(env);
  process->setWorkingDirectory(workingFolder);
  process->start(program, arguments);
  process->waitForStarted(testwait::ScaledMs(kWaitMs));
  return process;
}

// Waits up to `limitMs` (scaled) for the program's end: its exit code, or -1 when it
// crashed or hung (it is killed then).
inline int FinishWithin(QProcess& process, int limitMs) {
  if (!process.waitForFinished(testwait::ScaledMs(limitMs)) || process.exitStatus() != QProcess::NormalExit) {
    process.kill();
    process.waitForFinished(testwait::ScaledMs(limitMs));
    return -1;
  }
  return process.exitCode();
}

inline int Finish(QProcess& process) { return FinishWithin(process, kWaitMs); }

}  // namespace sandboxprocess
