#include "updater/FileReplacement.h"

#include "platform/RegistryStore.h"
#include "updater/FileSystem.h"
#include "updater/UpdaterLog.h"

#include <QFileInfo>
#include <QStringList>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace updater {

namespace {

constexpr std::size_t kCopyChunk = 1 << 16;
const QString kVersionValue = QStringLiteral("DisplayVersion");

// Copies the rest of `from` into `to` (when `to` is not -1); the CRC-32 of the bytes
// read, nothing on an I/O error.
std::optional<unsigned int> CopyWithCrc(int from, int to) {
  std::vector<char> buffer(kCopyChunk);
  uLong crc = crc32(0L, Z_NULL, 0);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return static_cast<unsigned int>(crc);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got));
    if (to >= 0 && !WriteAll(to, buffer.data(), static_cast<std::size_t>(got))) return std::nullopt;
  }
}

// Copies `from` into the new file `to` with `mode`, on disk when it returns; the
// CRC-32 of the bytes copied.
std::optional<unsigned int> CopyToNewFile(int from, const QString& to, mode_t mode) {
  Descriptor out(::open(Native(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.get() < 0) return std::nullopt;
  const std::optional<unsigned int> copied = CopyWithCrc(from, out.get());
  if (!copied || ::fchmod(out.get(), mode) != 0 || ::fsync(out.get()) != 0 || !out.Close()) return std::nullopt;
  return copied;
}

// Execute bits wherever the file can be read, and at least for its owner.
mode_t WithExecuteBits(mode_t mode) {
  mode |= S_IXUSR;
  if (mode & S_IRGRP) mode |= S_IXGRP;
  if (mode & S_IROTH) mode |= S_IXOTH;
  return mode;
}

bool Exists(const QString& path) {
  struct stat info {};
  return ::lstat(Native(path).constData(), &info) == 0;
}

QString FolderOf(const QString& path) { return QFileInfo(path).path(); }

// The folder `relative` (below the install folder `folder`, "" for itself) and those
// above it: those that are missing go to *missing in making order; false, with
// *error set, when one is a symbolic link or not a folder.
bool CheckFolders(const QString& folder, const QString& relative, QStringList* missing, QString* error) {
  QString path = folder;
  QString made;
  for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (part == QLatin1String(".")) continue;
    path += QLatin1Char('/') + part;
    made += (made.isEmpty() ? QString() : QStringLiteral("/")) + part;
    if (!missing->isEmpty()) {
      *missing << made;
      continue;
    }
    struct stat info {};
    if (::lstat(Native(path).constData(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) continue;
      *error = S_ISLNK(info.st_mode) ? QStringLiteral("%1 is a symbolic link").arg(path)
                                     : QStringLiteral("%1 is not a folder").arg(path);
      return false;
    }
    if (errno != ENOENT) {
      *error = QStringLiteral("cannot look at %1: %2").arg(path, SystemError());
      return false;
    }
    *missing << made;
  }
  return true;
}

// The folder part of a relative path, "" at the top.
QString ParentOf(const QString& relativePath) {
  const int cut = relativePath.lastIndexOf(QLatin1Char('/'));
  return cut < 0 ? QString() : relativePath.left(cut);
}

}  // namespace

std::optional<unsigned int> FileCrc32(const QString& path) {
  // O_NONBLOCK: a FIFO in its place must not hold the update up; reads of a regular
  // file ignore it.
  const Descriptor file(::open(Native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return CopyWithCrc(file.get(), -1);
}

FileReplacement::FileReplacement(QString folder, QString registryKey, std::optional<QString> version)
    : folder_(std::move(folder)) {
  journal_.registryKey = std::move(registryKey);
  journal_.version = std::move(version);
}

FileReplacement::FileReplacement(QString folder, std::unique_ptr<StagingFolder> staging, ReplacementJournal journal)
    : folder_(std::move(folder)), staging_(std::move(staging)), journal_(std::move(journal)), journaled_(true) {}

FileReplacement::~FileReplacement() = default;

QString FileReplacement::NewCopy(std::size_t index) const {
  return staging_->filePath(QStringLiteral("new-%1").arg(index));
}

QString FileReplacement::OldCopy(std::size_t index) const {
  return staging_->filePath(QStringLiteral("old-%1").arg(index));
}

bool FileReplacement::Stage(const QString& source, const QString& relativePath, unsigned int crc32,
                            bool isProgramFile, QString* error) {
  if (!staging_) staging_ = StagingFolder::Create(folder_, error);
  if (!staging_ || !NoteNewFolders(relativePath, error)) return false;
  const std::size_t index = journal_.files.size();
  const QString target = Target(relativePath);

  const Descriptor from(::open(Native(source).constData(), O_RDONLY | O_CLOEXEC));
  struct stat sourceInfo {};
  if (from.get() < 0 || ::fstat(from.get(), &sourceInfo) != 0) {
    *error = QStringLiteral("cannot read %1: %2").arg(source, SystemError());
    return false;
  }
  if (!S_ISREG(sourceInfo.st_mode)) {
    *error = QStringLiteral("%1 is not a file").arg(source);
    return false;
  }
  mode_t mode = sourceInfo.st_mode & 0777;
  struct stat installed {};
  const bool isInstalled = ::lstat(Native(target).constData(), &installed) == 0;
  if (!isInstalled && errno != ENOENT) {
    *error = QStringLiteral("cannot look at %1: %2").arg(relativePath, SystemError());
    return false;
  }
  if (isInstalled && S_ISREG(installed.st_mode)) mode = installed.st_mode & 0777;
  if (isProgramFile) mode = WithExecuteBits(mode);

  // On disk before it replaces anything: a torn program file would not start.
  const std::optional<unsigned int> copied = CopyToNewFile(from.get(), NewCopy(index), mode);
  if (!copied) {
    *error = QStringLiteral("cannot copy %1: %2").arg(source, SystemError());
    return false;
  }
  if (*copied != crc32) {
    *error = QStringLiteral("%1 has the CRC %2, the list says %3").arg(source).arg(*copied).arg(crc32);
    return false;
  }
  // A folder in the file's place is refused when the file is put in place.
  const bool replaces = isInstalled && !S_ISDIR(installed.st_mode);
  if (replaces && !KeepOldCopy(target, OldCopy(index), error)) return false;
  journal_.files.push_back({relativePath, replaces});
  return true;
}

bool FileReplacement::KeepOldCopy(const QString& target, const QString& copy, QString* error) {
  // A link is the installed file itself, whatever it is; flags 0: a symbolic link
  // is linked, not followed.
  if (::linkat(AT_FDCWD, Native(target).constData(), AT_FDCWD, Native(copy).constData(), 0) == 0) return true;
  const QString linkError = SystemError();
  const Descriptor from(::open(Native(target).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat info {};
  if (from.get() < 0 || ::fstat(from.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      !CopyToNewFile(from.get(), copy, info.st_mode & 07777)) {
    *error = QStringLiteral("cannot keep a copy of %1: %2").arg(target, linkError);
    return false;
  }
  return true;
}

bool FileReplacement::NoteNewFolders(const QString& relativePath, QString* error) {
  QStringList missing;
  if (!CheckFolders(folder_, ParentOf(relativePath), &missing, error)) return false;
  for (const QString& folder : missing) {
    if (std::find(journal_.newFolders.begin(), journal_.newFolders.end(), folder) == journal_.newFolders.end())
      journal_.newFolders.push_back(folder);
  }
  return true;
}

bool FileReplacement::EnsureFolders(const QString& relativePath, QString* error) {
  QStringList missing;
  if (!CheckFolders(folder_, ParentOf(relativePath), &missing, error)) return false;
  for (const QString& folder : missing) {
    const QString path = Target(folder);
    // Its name on disk before a file is renamed into it.
    if (::mkdir(Native(path).constData(), 0777) != 0 || !SyncFolder(FolderOf(path))) {
      *error = QStringLiteral("cannot make the folder %1: %2").arg(path, SystemError());
      return false;
    }
  }
  return true;
}

bool FileReplacement::WriteJournal(QString* error) {
  // The copies' names first, then the journal that names them.
  if (!SyncFolder(staging_->path())) {
    *error = QStringLiteral("cannot sync %1: %2").arg(staging_->path(), SystemError());
    return false;
  }
  if (!WriteDurably(staging_->filePath(kJournalFileName), JournalText(journal_), error)) return false;
  journaled_ = true;
  return true;
}

bool FileReplacement::PlaceOne(std::size_t index, QString* error) {
  const ReplacementJournal::File& file = journal_.files[index];
  const QString staged = NewCopy(index);
  // Gone from the staging folder: the run that was cut off put it in place.
  if (!Exists(staged)) return true;
  if (!EnsureFolders(file.relativePath, error)) return false;
  const QString target = Target(file.relativePath);
  struct stat info {};
  if (::lstat(Native(target).constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
    *error = QStringLiteral("%1 is a folder in the install folder").arg(file.relativePath);
    return false;
  }
  if (::rename(Native(staged).constData(), Native(target).constData()) != 0) {
    *error = QStringLiteral("cannot put %1 in place: %2").arg(file.relativePath, SystemError());
    return false;
  }
  touched_.insert(FolderOf(target));
  UPDATER_LOG(QStringLiteral("%1 %2").arg(file.replaces ? QStringLiteral("replaced") : QStringLiteral("added"),
                                          file.relativePath));
  return true;
}

bool FileReplacement::SyncTouched(QString* error) {
  touched_.insert(staging_->path());
  for (const QString& folder : touched_) {
    if (!SyncFolder(folder)) {
      *error = QStringLiteral("cannot sync %1: %2").arg(folder, SystemError());
      return false;
    }
  }
  touched_.clear();
  return true;
}

bool FileReplacement::SetVersion(const quillon::RegistryStore& registry, QString* error) {
  if (!journal_.version) return true;
  if (!registry.setUninstallString(journal_.registryKey, kVersionValue, *journal_.version)) {
    *error = QStringLiteral("cannot set %1 of %2 to %3").arg(kVersionValue, journal_.registryKey, *journal_.version);
    return false;
  }
  UPDATER_LOG(QStringLiteral("%1 of %2 set to %3").arg(kVersionValue, journal_.registryKey, *journal_.version));
  return true;
}

bool FileReplacement::Commit(const quillon::RegistryStore& registry, QString* error) {
  if (!journal_.files.empty()) {
    if (!journaled_ && !WriteJournal(error)) return false;
    for (std::size_t i = 0; i < journal_.files.size(); ++i) {
      if (!PlaceOne(i, error)) return false;
    }
    // Every file on disk before the registry names their version.
    if (!SyncTouched(error)) return false;
  }
  return SetVersion(registry, error);
}

bool FileReplacement::Undo(QString* error) {
  if (!journaled_) return true;  // nothing was put in place
  // Marked first: a cut while putting back must not be completed by the next run,
  // which would take a put-back file for one in place.
  journal_.direction = ReplacementJournal::Direction::Back;
  if (!WriteDurably(staging_->filePath(kJournalFileName), JournalText(journal_), error)) {
    staging_->Keep();
    *error += QStringLiteral("; the next run completes the update from %1").arg(staging_->path());
    return false;
  }
  QStringList failures;
  // Backwards, so a path listed twice ends as it began.
  for (std::size_t i = journal_.files.size(); i-- > 0;) {
    const ReplacementJournal::File& file = journal_.files[i];
    if (Exists(NewCopy(i))) continue;  // never put in place
    QStringList missing;
    QString why;
    if (!CheckFolders(folder_, ParentOf(file.relativePath), &missing, &why)) {
      failures << why;
      continue;
    }
    const QString target = Target(file.relativePath);
    touched_.insert(FolderOf(target));
    if (file.replaces) {
      const QString old = OldCopy(i);
      if (!Exists(old)) continue;  // put back before the cut
      if (::rename(Native(old).constData(), Native(target).constData()) != 0) {
        failures << QStringLiteral("cannot put %1 back: %2").arg(file.relativePath, SystemError());
        continue;
      }
      UPDATER_LOG(QStringLiteral("put back %1").arg(file.relativePath));
    } else if (::unlink(Native(target).constData()) == 0) {
      UPDATER_LOG(QStringLiteral("removed %1").arg(file.relativePath));
    } else if (errno != ENOENT) {
      failures << QStringLiteral("cannot remove %1: %2").arg(file.relativePath, SystemError());
    }
  }
  for (auto folder = journal_.newFolders.rbegin(); folder != journal_.newFolders.rend(); ++folder) {
    QStringList missing;
    QString why;
    // Only when empty, and never through a link; one that stays is no failure.
    if (CheckFolders(folder_, ParentOf(*folder), &missing, &why) && missing.isEmpty() &&
        ::rmdir(Native(Target(*folder)).constData()) == 0) {
      touched_.insert(FolderOf(Target(*folder)));
    }
  }
  QString syncError;
  if (!SyncTouched(&syncError)) failures << syncError;
  if (failures.isEmpty()) return true;
  staging_->Keep();
  failures << QStringLiteral("the old copies stay in %1").arg(staging_->path());
  *error = failures.join(QStringLiteral("; "));
  return false;
}

bool CommitOrUndo(FileReplacement& replacement, const quillon::RegistryStore& registry) {
  QString error;
  if (replacement.Commit(registry, &error)) return true;
  QString undoError;
  if (replacement.Undo(&undoError)) {
    UPDATER_LOG(error + QStringLiteral(": nothing replaced"));
  } else {
    UPDATER_LOG(error + QStringLiteral(": the install folder is not as it was: ") + undoError);
  }
  return false;
}

}  // namespace updater
