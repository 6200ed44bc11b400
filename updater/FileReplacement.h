// Replaces files below one folder as a single step that can be taken back.
//
// Stage copies each new file into a staging folder inside the folder (so that the
// final renames stay on one file system) and checks its CRC-32 on the bytes it
// copied. Commit then moves each installed copy aside and renames the new one into
// its place. Undo puts back what Commit did, whether it stopped half-way or a later
// step of the caller failed. The staging folder, with the
// copies moved aside, goes when the object does, unless putting things back failed:
// then it is kept, since it holds the only old copies.
//
// Paths are relative to the folder and must not leave it (the caller checks them);
// a folder on the way that is a symbolic link is refused, so nothing is written
// outside. A replaced file keeps the mode of the copy it replaces; a new file gets
// the mode of its source, and the program file gets execute bits where it can be read.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace updater {

// The CRC-32 of the regular file at `path`; nothing when it is missing, not a
// regular file or cannot be read.
std::optional<unsigned int> FileCrc32(const QString& path);

class FileReplacement {
 public:
  // `folder`: the install folder, without a trailing '/'.
  explicit FileReplacement(QString folder);
  ~FileReplacement();

  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Copies `source` as the new `relativePath`; false, with *error set, when it
  // cannot be copied or its CRC-32 differs from `crc32`.
  bool Stage(const QString& source, const QString& relativePath, unsigned int crc32, bool isProgramFile,
             QString* error);

  // Puts every staged file in place, in staging order; stops at the first step that
  // fails and answers false with *error set.
  bool Commit(QString* error);

  // Puts back what Commit did, the last step first. False, with *error set, when
  // something could not be put back.
  bool Undo(QString* error);

 private:
  struct Step {
    QString relativePath;
    QString staged;       // the new copy, until it is in place
    QString movedAside;   // where the installed copy waits
    bool backedUp = false;
    bool placed = false;
  };

  bool Prepare(QString* error);
  bool PlaceOne(Step& step, QString* error);
  bool EnsureFolders(const QString& relativePath, QString* error);

  const QString folder_;
  std::unique_ptr<QTemporaryDir> staging_;
  std::vector<Step> steps_;
  std::vector<QString> createdFolders_;  // in creation order
};

}  // namespace updater
