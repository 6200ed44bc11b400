/*
 * Runs one update in this order: check the install folder, finish earlier cut-off runs, check the
 * pack folder and the registry key, read the list and build the plan, stage every planned file
 * into a FileReplacement, then hand it to CommitOrUndo. Every failure before the commit goes
 * through Fail, which logs the reason with ": nothing replaced" and returns false.
 */
#include "updater/UpdateJob.h"

#include "platform/RegistryStore.h"
#include "updater/EarlierRuns.h"
#include "updater/FileReplacement.h"
#include "updater/UpdatePlan.h"
#include "updater/UpdaterLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace updater {

namespace {

const QLatin1String kListFileName("Updater.xml");

bool Fail(const QString& why) {
  UPDATER_LOG(why + QStringLiteral(": nothing replaced"));
  return false;
}

// Absolute and cleaned with no trailing separator, so "pack/" started from "/opt" gives
// "/opt/pack"; the code below appends '/' exactly once.
QString FolderPath(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

}  // namespace

bool RunUpdate(const UpdaterCommand& command, const quillon::RegistryStore& registry) {
  const QString source = FolderPath(command.source);
  const QString destination = FolderPath(command.destination);
  if (!QFileInfo(destination).isDir()) return Fail(QStringLiteral("the install folder %1 is missing").arg(destination));
  // Before the plan, which compares the installed files with the list.
  FinishEarlierRuns(destination, registry);
  if (!QFileInfo(source).isDir()) return Fail(QStringLiteral("the pack folder %1 is missing").arg(source));
  if (!registry.openUninstallKey(command.registryKey))
    return Fail(QStringLiteral("the registry key %1 is missing").arg(command.registryKey));

  QFile list(source + QLatin1Char('/') + kListFileName);
  if (!list.open(QIODevice::ReadOnly))
    return Fail(QStringLiteral("cannot read %1: %2").arg(list.fileName(), list.errorString()));
  QString error;
  // PlanUpdate expects both folders to end in '/', so the separator is added here.
  const std::optional<UpdatePlan> plan = PlanUpdate(list.readAll(), source + QLatin1Char('/'), destination + QLatin1Char('/'),
                                                   command.programFile, &error);
  list.close();
  if (!plan) return Fail(error);
  UPDATER_LOG(QStringLiteral("%1 files to copy from %2 into %3, %4 listed files already installed")
                  .arg(plan->files.size())
                  .arg(source, destination)
                  .arg(plan->leftOut));

  // Left empty unless the list has an EXE entry with a non-empty Version; an empty optional leaves
  // DisplayVersion unchanged.
  std::optional<QString> version;
  if (plan->listsProgramFile && !plan->version.isEmpty()) {
    version = plan->version;
  } else {
    UPDATER_LOG(QStringLiteral("the list gives no version of %1: DisplayVersion of %2 left as it is")
                    .arg(command.programFile, command.registryKey));
  }
  FileReplacement replacement(destination, command.registryKey, version);
  // Files are staged in list order, and the first file that fails to stage stops the run.
  for (const PlannedFile& file : plan->files) {
    if (!replacement.Stage(source + QLatin1Char('/') + file.relativePath, file.relativePath, file.crc32,
                           file.isProgramFile, &error)) {
      return Fail(error);
    }
  }
  // A failed commit returns false without Fail's "nothing replaced" line.
  if (!CommitOrUndo(replacement, registry)) return false;
  UPDATER_LOG(QStringLiteral("update done"));
  return true;
}

}  // namespace updater
