/*
 * Thin POSIX wrappers: a descriptor owner, a full write loop, an all-or-nothing write through a
 * temporary file and a rename, and a bounded read of one regular file. Failure text comes from
 * errno, so each message is built before another call can change it.
 */
#include "updater/FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {

QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

// fd_ is cleared first, so the destructor never closes the number again, even when this close
// fails.
bool Descriptor::Close() {
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

// write may take fewer bytes than asked: 10 bytes taken 4 at first leave 6 for the next pass, and
// EINTR retries without moving.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool WriteDurably(const QString& path, const QByteArray& bytes, QString* error) {
  const QString temporary = path + QStringLiteral(".tmp");
  Descriptor out(::open(Native(temporary).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  const bool written = out.get() >= 0 &&
                       WriteAll(out.get(), bytes.constData(), static_cast<std::size_t>(bytes.size())) &&
                       ::fsync(out.get()) == 0 && out.Close();
  // The fsync before the rename keeps the new name from ever showing unwritten bytes, and the
  // folder sync after it makes the rename itself survive a cut.
  if (!written || ::rename(Native(temporary).constData(), Native(path).constData()) != 0 ||
      !SyncFolder(QFileInfo(path).path())) {
    *error = QStringLiteral("cannot write %1: %2").arg(path, SystemError());
    ::unlink(Native(temporary).constData());
    return false;
  }
  return true;
}

std::optional<QByteArray> ReadSmallFile(const QString& path, qint64 limit, bool* missing, QString* error) {
  *missing = false;
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and the fstat below then
  // refuses it as not regular.
  const Descriptor file(::open(Native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (file.get() < 0) {
    *missing = errno == ENOENT;
    *error = QStringLiteral("cannot read %1: %2").arg(path, SystemError());
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > limit) {
    *error = QStringLiteral("%1 is not a file of at most %2 bytes").arg(path).arg(limit);
    return std::nullopt;
  }
  QByteArray bytes(static_cast<int>(info.st_size), Qt::Uninitialized);
  qint64 got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + got, static_cast<std::size_t>(bytes.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = QStringLiteral("cannot read %1: %2").arg(path, n < 0 ? SystemError() : QStringLiteral("cut short"));
      return std::nullopt;
    }
    got += n;
  }
  return bytes;
}

}  // namespace updater
