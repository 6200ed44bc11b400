// Replaces files below one folder, and then sets the version in the registry, as
// one step that a cut at any moment leaves either to be finished or to be undone.
//
// Stage copies each new file into a staging folder inside the folder (so that every
// rename stays on one file system), checks its CRC-32 on the bytes it copied, and
// keeps the installed copy there too, as a hard link (a copy where no link can be
// made). Commit writes the journal (ReplacementJournal.h), puts each new file in
// place with one rename over the installed one, so that a listed file is never
// missing or torn, and then sets the version. Undo puts back what Commit did. Every
// step is on disk before the one that depends on it.
//
// A run that was cut off is taken up again from its staging folder and journal (the
// second constructor, see EarlierRuns.h): Commit again places what was not yet
// placed and sets the version, Undo takes back what was placed. The staging folder
// goes when the object does, unless putting things back failed: then it is kept,
// since it holds the only old copies.
//
// Paths are relative to the folder and must not leave it (the caller checks them);
// a folder on the way that is a symbolic link is refused, so nothing is written
// outside. A replaced file keeps the mode of the copy it replaces; a new file gets
// the mode of its source, and the program file gets execute bits where it can be read.
#pragma once

#include "updater/ReplacementJournal.h"
#include "updater/StagingFolder.h"

#include <QString>

#include <memory>
#include <optional>
#include <set>

namespace quillon {
class RegistryStore;
}

namespace updater {

// The CRC-32 of the regular file at `path`; nothing when it is missing, not a
// regular file or cannot be read.
std::optional<unsigned int> FileCrc32(const QString& path);

class FileReplacement {
 public:
  // `folder`: the install folder, without a trailing '/'. Once every file is in
  // place, `version` (when given) becomes DisplayVersion of `registryKey`.
  FileReplacement(QString folder, QString registryKey, std::optional<QString> version);

  // The replacement that a cut-off run journaled in `staging`, inside `folder`.
  FileReplacement(QString folder, std::unique_ptr<StagingFolder> staging, ReplacementJournal journal);

  ~FileReplacement();

  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Copies `source` as the new `relativePath`; false, with *error set, when it
  // cannot be copied, its CRC-32 differs from `crc32`, or the installed copy cannot
  // be kept.
  bool Stage(const QString& source, const QString& relativePath, unsigned int crc32, bool isProgramFile,
             QString* error);

  // Puts every staged file in place, in staging order, then sets the version; stops
  // at the first step that fails and answers false with *error set.
  bool Commit(const quillon::RegistryStore& registry, QString* error);

  // Puts back what Commit did, the last file first. False, with *error set, when
  // something could not be put back.
  bool Undo(QString* error);

  // The direction the journal read back gives: true when it was being taken back.
  bool WasGoingBack() const { return journal_.direction == ReplacementJournal::Direction::Back; }

 private:
  QString Target(const QString& relativePath) const { return folder_ + QLatin1Char('/') + relativePath; }
  QString NewCopy(std::size_t index) const;
  QString OldCopy(std::size_t index) const;
  bool KeepOldCopy(const QString& target, const QString& copy, QString* error);
  bool NoteNewFolders(const QString& relativePath, QString* error);
  bool EnsureFolders(const QString& relativePath, QString* error);
  bool PlaceOne(std::size_t index, QString* error);
  bool WriteJournal(QString* error);
  bool SetVersion(const quillon::RegistryStore& registry, QString* error);
  bool SyncTouched(QString* error);

  const QString folder_;
  std::unique_ptr<StagingFolder> staging_;
  ReplacementJournal journal_;
  bool journaled_ = false;         // the journal is on disk: files may have been placed
  std::set<QString> touched_;      // folders whose entries changed
};

// Commit, and Undo when that fails; the outcome is a log line. True when committed.
bool CommitOrUndo(FileReplacement& replacement, const quillon::RegistryStore& registry);

}  // namespace updater
