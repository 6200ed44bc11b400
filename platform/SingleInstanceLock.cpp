/*
 * Takes a non-blocking exclusive flock on a lock file in the runtime folder. The descriptor stays
 * open only while the lock is held, and the destructor's close releases it.
 */
#include "platform/SingleInstanceLock.h"

#include "platform/RuntimeFolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quillon {

namespace {
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }
}  // namespace

SingleInstanceLock::SingleInstanceLock(const QString& name, const QString& folder) {
  const QString dir = folder.isEmpty() ? runtimeFolder(&error_) : folder;
  if (dir.isEmpty()) return;
  const QString path = dir + QLatin1Char('/') + name + QLatin1String(".lock");

  // Close-on-exec: a client program started later must not keep the lock alive
  // after this process ends.
  fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    error_ = QStringLiteral("cannot open %1: %2").arg(path, systemError());
    return;
  }
  int rc;
  do {
    // LOCK_NB makes a lock held by another process fail with EWOULDBLOCK instead of waiting; EINTR
    // only retries.
    rc = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    state_ = State::Held;
  } else if (errno == EWOULDBLOCK) {
    state_ = State::HeldElsewhere;
  } else {
    error_ = QStringLiteral("cannot lock %1: %2").arg(path, systemError());
  }
  // On HeldElsewhere or Failed the file is closed so no descriptor is kept; a lock error leaves
  // state_ at Failed.
  if (state_ != State::Held) {
    ::close(fd_);
    fd_ = -1;
  }
}

SingleInstanceLock::~SingleInstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace quillon
