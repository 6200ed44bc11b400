/*
 * Makes, reopens and removes one replacement's staging folder inside the install folder. Create
 * and Take both go through OpenLocked, so each StagingFolder holds the folder's descriptor under
 * an exclusive flock until the destructor closes it, and a second updater is turned away. Unless
 * keep_ is set or Remove has already run, the destructor empties the folder and removes it.
 */
#include "updater/StagingFolder.h"

#include "updater/FileSystem.h"
#include "updater/ReplacementJournal.h"
#include "updater/UpdaterLog.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {

namespace {

const QString kPrefix = QStringLiteral(".Updater-");

// The folder open and locked; -1 with *error set when it cannot be, or when another
// run holds it.
int OpenLocked(const QString& path, QString* error) {
  // O_NOFOLLOW with O_DIRECTORY refuses a symbolic link at the name, and the checks below apply to
  // the folder actually opened.
  const int fd = ::open(Native(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = QStringLiteral("cannot open %1: %2").arg(path, SystemError());
    return -1;
  }
  struct stat info {};
  // A folder owned by another user is refused, and LOCK_NB makes a lock held elsewhere fail at
  // once instead of waiting.
  if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
    *error = QStringLiteral("%1 is not this user's").arg(path);
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *error = errno == EWOULDBLOCK ? QStringLiteral("%1 belongs to an updater still running").arg(path)
                                  : QStringLiteral("cannot lock %1: %2").arg(path, SystemError());
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace

std::unique_ptr<StagingFolder> StagingFolder::Create(const QString& installFolder, QString* error) {
  QByteArray name = Native(installFolder + QLatin1Char('/') + kPrefix + QStringLiteral("XXXXXX"));
  if (::mkdtemp(name.data()) == nullptr) {
    *error = QStringLiteral("no staging folder in %1: %2").arg(installFolder, SystemError());
    return nullptr;
  }
  const QString path = QFile::decodeName(name);
  const int fd = OpenLocked(path, error);
  if (fd < 0) {
    ::rmdir(name.constData());
    return nullptr;
  }
  return std::unique_ptr<StagingFolder>(new StagingFolder(path, fd));
}

std::unique_ptr<StagingFolder> StagingFolder::Take(const QString& installFolder, const QString& name, QString* why) {
  // The name must look like the ones Create makes: the prefix, then six letters or digits in place
  // of XXXXXX.
  if (!IsStagingName(name)) {
    *why = QStringLiteral("%1 is not a staging folder's name").arg(name);
    return nullptr;
  }
  const QString path = installFolder + QLatin1Char('/') + name;
  const int fd = OpenLocked(path, why);
  if (fd < 0) return nullptr;
  return std::unique_ptr<StagingFolder>(new StagingFolder(path, fd));
}

bool StagingFolder::IsStagingName(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("\\A\\.Updater-[A-Za-z0-9]{6}\\z"));
  return pattern.match(name).hasMatch();
}

StagingFolder::~StagingFolder() {
  QString error;
  if (!keep_ && !removed_ && !Remove(&error)) UPDATER_LOG(error);
  ::close(fd_);
}

bool StagingFolder::Remove(QString* error) {
  // The journal goes first, so a removal that stops midway never leaves a journal naming copies
  // already gone; ENOENT means no journal was written.
  if (::unlinkat(fd_, Native(kJournalFileName).constData(), 0) != 0 && errno != ENOENT) {
    *error = QStringLiteral("cannot remove the journal of %1: %2").arg(path_, SystemError());
    return false;
  }
  // Names only, through the folder's own descriptor: nothing in it is followed.
  DIR* listing = ::fdopendir(::dup(fd_));
  // The listing owns a duplicate because closedir closes it, while fd_ must stay open for the lock
  // and for the destructor.
  if (listing == nullptr) {
    *error = QStringLiteral("cannot list %1: %2").arg(path_, SystemError());
    return false;
  }
  QStringList left;
  while (const dirent* entry = ::readdir(listing)) {
    const QByteArray name(entry->d_name);
    if (name == "." || name == "..") continue;
    // Flag 0 removes files only; anything that cannot go, a subfolder included, is named in the
    // error and keeps the folder from being removed.
    if (::unlinkat(fd_, name.constData(), 0) != 0) left << QFile::decodeName(name);
  }
  ::closedir(listing);
  if (!left.isEmpty() || ::rmdir(Native(path_).constData()) != 0) {
    *error = QStringLiteral("cannot remove %1 (%2): %3").arg(path_, left.join(QLatin1Char(' ')), SystemError());
    return false;
  }
  removed_ = true;
  return true;
}

}  // namespace updater
