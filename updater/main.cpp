// The updater program, installed beside the program as "Updater.exe" (see
// UpdaterCommand.h for its command line). It logs every step to "Updater.log"
// beside itself. Exit status: 0 done, 1 the update or the restart failed, 2 the
// command line is wrong.
#include "platform/LogSetup.h"
#include "platform/ProgramPath.h"
#include "platform/RegistryStore.h"
#include "updater/ProgramLock.h"
#include "updater/UpdateJob.h"
#include "updater/UpdaterCommand.h"
#include "updater/UpdaterLog.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace {

enum ExitStatus { kDone = 0, kFailed = 1, kUsage = 2 };

// The program again, as a process of its own, with no arguments, from the folder
// that both it and the updater were started from.
bool StartProgram(const QString& folder, const QString& programFile) {
  const QString program = folder + programFile;
  qint64 pid = 0;
  if (!QFileInfo(program).isExecutable() || !QProcess::startDetached(program, {}, folder, &pid)) {
    UPDATER_LOG(QStringLiteral("cannot start %1").arg(program));
    return false;
  }
  UPDATER_LOG(QStringLiteral("started %1 (process %2)").arg(program).arg(pid));
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString folder = quillon::programFolder();
  quillon::setUpFileLog(folder + QStringLiteral("Updater.log"), quillon::LogStart::Append);

  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QFile::decodeName(argv[i]);
  UPDATER_LOG(QStringLiteral("start: %1").arg(arguments.join(QLatin1Char(' '))));
  QString error;
  const std::optional<updater::UpdaterCommand> command = updater::ParseUpdaterCommand(arguments, &error);
  if (!command) {
    UPDATER_LOG(QStringLiteral("wrong command line, nothing done: %1").arg(error));
    return kUsage;
  }

  std::unique_ptr<quillon::SingleInstanceLock> programLock;
  if (command->restartProgram) {
    const int waitMs = updater::ProgramWaitMs();
    UPDATER_LOG(QStringLiteral("waiting up to %1 ms for the program to end").arg(waitMs));
    programLock = updater::WaitForProgramEnd(waitMs);
    if (!programLock) {
      UPDATER_LOG(QStringLiteral("the program still runs: nothing replaced"));
      return kFailed;
    }
    if (programLock->state() == quillon::SingleInstanceLock::State::Failed) {
      UPDATER_LOG(
          QStringLiteral("cannot tell whether the program runs (%1); going on").arg(programLock->errorString()));
    } else {
      UPDATER_LOG(QStringLiteral("the program has ended"));
    }
  }

  const bool updated = updater::RunUpdate(*command, quillon::RegistryStore(quillon::RegistryStore::defaultRoot()));
  if (!command->restartProgram) return updated ? kDone : kFailed;
  programLock.reset();  // the program takes it again
  const bool started = StartProgram(folder, command->programFile);
  return updated && started ? kDone : kFailed;
}
