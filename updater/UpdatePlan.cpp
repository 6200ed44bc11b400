#include "updater/UpdatePlan.h"

#include "software/UpdaterXml.h"
#include "updater/FileReplacement.h"

#include <QFileInfo>

namespace updater {

std::optional<UpdatePlan> PlanUpdate(const QByteArray& listText, const QString& sourceFolder,
                                     const QString& installFolder, const QString& programFile, QString* error) {
  std::optional<FileEntries> entries = ParseUpdaterXml(listText, QString());
  if (!entries) {
    *error = QStringLiteral("the file list is not well-formed XML");
    return std::nullopt;
  }
  UpdatePlan plan;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    FileEntry& entry = *(*entries)[i];
    // The same checks as the download's: a list that passed there passes here.
    const QString problem = PrepareFileEntry(entry);
    if (!problem.isEmpty()) {
      *error = QStringLiteral("entry %1 has an unusable %2: %3").arg(i + 1).arg(problem, DescribeFileEntry(entry));
      return std::nullopt;
    }
    // Prepared, the name is a plain file name and the folder is strLocalPath.
    const QString& name = entry.strName;
    const QString relativePath = entry.strLocalPath + name;
    const bool isProgramFile = entry.strLocalPath.isEmpty() && name == programFile;
    if (isProgramFile) {
      plan.listsProgramFile = true;
      plan.version = entry.strVersion;
    }
    const QFileInfo inPack(sourceFolder + relativePath);
    // The pack's folder may still hold a copy from an earlier download of a file that
    // the last download left out: the installed copy decides.
    if (!inPack.exists() || FileCrc32(installFolder + relativePath) == entry.crc32) {
      ++plan.leftOut;
      continue;
    }
    if (!inPack.isFile()) {
      *error = QStringLiteral("%1 in the pack is not a file").arg(relativePath);
      return std::nullopt;
    }
    plan.files.push_back(PlannedFile{relativePath, entry.crc32, isProgramFile});
  }
  return plan;
}

}  // namespace updater
