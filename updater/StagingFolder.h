// The folder in which a run of the updater keeps its copies and its journal:
// ".Updater-XXXXXX" inside the install folder, so that every rename stays on one
// file system. A run holds an exclusive flock on its folder until it ends (the
// system lets go of it when the run is killed), so the next run can tell a folder
// of a cut-off run from one that a running updater is still filling.
#pragma once

#include <QString>

#include <memory>

namespace updater {

class StagingFolder {
 public:
  // A new folder in `installFolder`; null, with *error set, when none can be made.
  static std::unique_ptr<StagingFolder> Create(const QString& installFolder, QString* error);

  // The folder `name` that an earlier run left in `installFolder`: a real folder (not
  // a symbolic link) of this user that no running updater holds. Null, with *why set,
  // otherwise.
  static std::unique_ptr<StagingFolder> Take(const QString& installFolder, const QString& name, QString* why);

  // Whether `name` is one that Create gives.
  static bool IsStagingName(const QString& name);

  ~StagingFolder();  // removes the folder unless Keep() was called
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  const QString& path() const { return path_; }
  QString filePath(const QString& name) const { return path_ + QLatin1Char('/') + name; }

  // Leaves the folder in place at the end: it may hold the only old copies.
  void Keep() { keep_ = true; }

  // Removes the journal first and then the other files: a cut part-way leaves a
  // folder without a journal, which the next run removes. False, with *error set,
  // when something stays.
  bool Remove(QString* error);

 private:
  StagingFolder(QString path, int fd) : path_(std::move(path)), fd_(fd) {}

  const QString path_;
  const int fd_;  // open on the folder, holding the lock
  bool keep_ = false;
  bool removed_ = false;
};

}  // namespace updater
