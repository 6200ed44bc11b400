/*
 * Scans the install folder for entries that carry the staging-folder name and settles each one
 * according to its journal. FinishOne takes the folder (a refusal from StagingFolder::Take is
 * logged and skipped). It removes a folder that has no journal and keeps one whose journal cannot
 * be read or parsed. It undoes a run that was going back, and otherwise commits the run or falls
 * back to undoing it through CommitOrUndo.
 */
#include "updater/EarlierRuns.h"

#include "updater/FileReplacement.h"
#include "updater/FileSystem.h"
#include "updater/ReplacementJournal.h"
#include "updater/StagingFolder.h"
#include "updater/UpdaterLog.h"

#include <QDir>

namespace updater {

namespace {

void FinishOne(const QString& installFolder, const QString& name, const quillon::RegistryStore& registry) {
  QString error;
  std::unique_ptr<StagingFolder> staging = StagingFolder::Take(installFolder, name, &error);
  if (!staging) {
    UPDATER_LOG(QStringLiteral("left alone: %1").arg(error));
    return;
  }
  const QString path = staging->path();
  bool missing = false;
  const std::optional<QByteArray> text =
      ReadSmallFile(staging->filePath(kJournalFileName), kJournalLimit, &missing, &error);
  // Only a missing journal removes the folder; a journal that exists but cannot be read leaves
  // text empty and falls through to be kept below.
  if (!text && missing) {
    // Cut off before its journal (nothing placed) or after it was done.
    UPDATER_LOG(staging->Remove(&error)
                    ? QStringLiteral("removed %1 of an earlier run, which had placed nothing").arg(path)
                    : error);
    return;
  }
  std::optional<ReplacementJournal> journal;
  if (text) journal = ParseJournal(*text, &error);
  if (!journal) {
    staging->Keep();
    UPDATER_LOG(QStringLiteral("left %1 of an earlier run alone, its journal is unusable: %2").arg(path, error));
    return;
  }
  FileReplacement replacement(installFolder, std::move(staging), std::move(*journal));
  // A journal marked back is only undone, never completed, because completing would take files
  // already put back for placed ones.
  if (replacement.WasGoingBack()) {
    UPDATER_LOG(QStringLiteral("an earlier run was putting the old files back: %1").arg(path));
    if (replacement.Undo(&error)) {
      UPDATER_LOG(QStringLiteral("the earlier run is undone"));
    } else {
      UPDATER_LOG(QStringLiteral("the earlier run cannot be undone: ") + error);
    }
    return;
  }
  UPDATER_LOG(QStringLiteral("an earlier run was cut off while placing its files: %1").arg(path));
  // CommitOrUndo logs its own failure, so only success is logged here.
  if (CommitOrUndo(replacement, registry)) {
    UPDATER_LOG(QStringLiteral("the earlier run is completed"));
  }
}

}  // namespace

void FinishEarlierRuns(const QString& installFolder, const quillon::RegistryStore& registry) {
  // Names only: nothing in the install folder is followed.
  const QStringList names =
      QDir(installFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  // Entries are handled in name order, and one that fails does not stop the rest.
  for (const QString& name : names) {
    if (StagingFolder::IsStagingName(name)) FinishOne(installFolder, name, registry);
  }
}

}  // namespace updater
