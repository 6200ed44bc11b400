#include "updater/UpdateJob.h"

#include "platform/Log.h"
#include "platform/RegistryStore.h"
#include "updater/FileReplacement.h"
#include "updater/UpdatePlan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace updater {

namespace {

const QLatin1String kListFileName("Updater.xml");
const QString kVersionValue = QStringLiteral("DisplayVersion");

void Log(const QString& text) { QLOG_INFO(QStringLiteral("[升级程序]") + text); }

bool Fail(const QString& why) {
  Log(why + QStringLiteral(": nothing replaced"));
  return false;
}

// A failure after files were put in place: they go back.
bool FailAndUndo(FileReplacement& replacement, const QString& why) {
  QString error;
  if (replacement.Undo(&error)) return Fail(why);
  Log(why + QStringLiteral(": the install folder is not as it was: ") + error);
  return false;
}

QString FolderPath(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

}  // namespace

bool RunUpdate(const UpdaterCommand& command, const quillon::RegistryStore& registry) {
  const QString source = FolderPath(command.source);
  const QString destination = FolderPath(command.destination);
  if (!QFileInfo(source).isDir()) return Fail(QStringLiteral("the pack folder %1 is missing").arg(source));
  if (!QFileInfo(destination).isDir()) return Fail(QStringLiteral("the install folder %1 is missing").arg(destination));
  if (!registry.openUninstallKey(command.registryKey))
    return Fail(QStringLiteral("the registry key %1 is missing").arg(command.registryKey));

  QFile list(source + QLatin1Char('/') + kListFileName);
  if (!list.open(QIODevice::ReadOnly))
    return Fail(QStringLiteral("cannot read %1: %2").arg(list.fileName(), list.errorString()));
  QString error;
  const std::optional<UpdatePlan> plan = PlanUpdate(list.readAll(), source + QLatin1Char('/'), destination + QLatin1Char('/'),
                                                   command.programFile, &error);
  list.close();
  if (!plan) return Fail(error);
  Log(QStringLiteral("%1 files to copy from %2 into %3, %4 listed files already installed")
          .arg(plan->files.size())
          .arg(source, destination)
          .arg(plan->leftOut));

  FileReplacement replacement(destination);
  for (const PlannedFile& file : plan->files) {
    if (!replacement.Stage(source + QLatin1Char('/') + file.relativePath, file.relativePath, file.crc32,
                           file.isProgramFile, &error)) {
      return Fail(error);
    }
  }
  if (!replacement.Commit(&error)) return FailAndUndo(replacement, error);

  if (!plan->listsProgramFile || plan->version.isEmpty()) {
    Log(QStringLiteral("the list gives no version of %1: %2 of %3 left as it is")
            .arg(command.programFile, kVersionValue, command.registryKey));
  } else if (registry.setUninstallString(command.registryKey, kVersionValue, plan->version)) {
    Log(QStringLiteral("%1 of %2 set to %3").arg(kVersionValue, command.registryKey, plan->version));
  } else {
    return FailAndUndo(replacement, QStringLiteral("cannot set %1 of %2 to %3")
                                        .arg(kVersionValue, command.registryKey, plan->version));
  }
  Log(QStringLiteral("update done"));
  return true;
}

}  // namespace updater
