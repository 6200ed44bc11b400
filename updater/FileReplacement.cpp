#include "updater/FileReplacement.h"

#include "platform/Log.h"

#include <QFile>

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace updater {

namespace {

constexpr std::size_t kCopyChunk = 1 << 16;

QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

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

// Execute bits wherever the file can be read, and at least for its owner.
mode_t WithExecuteBits(mode_t mode) {
  mode |= S_IXUSR;
  if (mode & S_IRGRP) mode |= S_IXGRP;
  if (mode & S_IROTH) mode |= S_IXOTH;
  return mode;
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

FileReplacement::FileReplacement(QString folder) : folder_(std::move(folder)) {}

FileReplacement::~FileReplacement() = default;

bool FileReplacement::Prepare(QString* error) {
  if (staging_) return true;
  staging_ = std::make_unique<QTemporaryDir>(folder_ + QStringLiteral("/.Updater-XXXXXX"));
  if (!staging_->isValid()) {
    *error = QStringLiteral("no staging folder in %1: %2").arg(folder_, staging_->errorString());
    staging_.reset();
    return false;
  }
  return true;
}

bool FileReplacement::Stage(const QString& source, const QString& relativePath, unsigned int crc32,
                            bool isProgramFile, QString* error) {
  if (!Prepare(error)) return false;
  Step step;
  step.relativePath = relativePath;
  step.staged = staging_->filePath(QStringLiteral("new-%1").arg(steps_.size()));
  step.movedAside = staging_->filePath(QStringLiteral("old-%1").arg(steps_.size()));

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
  if (::lstat(Native(folder_ + QLatin1Char('/') + relativePath).constData(), &installed) == 0 &&
      S_ISREG(installed.st_mode)) {
    mode = installed.st_mode & 0777;
  }
  if (isProgramFile) mode = WithExecuteBits(mode);

  Descriptor to(::open(Native(step.staged).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (to.get() < 0) {
    *error = QStringLiteral("cannot write %1: %2").arg(step.staged, SystemError());
    return false;
  }
  const std::optional<unsigned int> copied = CopyWithCrc(from.get(), to.get());
  // On disk before it replaces anything: a torn program file would not start.
  if (!copied || ::fchmod(to.get(), mode) != 0 || ::fsync(to.get()) != 0 || !to.Close()) {
    *error = QStringLiteral("cannot copy %1: %2").arg(source, SystemError());
    return false;
  }
  if (*copied != crc32) {
    *error = QStringLiteral("%1 has the CRC %2, the list says %3").arg(source).arg(*copied).arg(crc32);
    return false;
  }
  steps_.push_back(std::move(step));
  return true;
}

bool FileReplacement::EnsureFolders(const QString& relativePath, QString* error) {
  const QStringList parts = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString path = folder_;
  for (int i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] == QLatin1String(".")) continue;
    path += QLatin1Char('/') + parts[i];
    struct stat info {};
    if (::lstat(Native(path).constData(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) continue;
      *error = S_ISLNK(info.st_mode) ? QStringLiteral("%1 is a symbolic link").arg(path)
                                     : QStringLiteral("%1 is not a folder").arg(path);
      return false;
    }
    if (errno != ENOENT || ::mkdir(Native(path).constData(), 0777) != 0) {
      *error = QStringLiteral("cannot make the folder %1: %2").arg(path, SystemError());
      return false;
    }
    createdFolders_.push_back(path);
  }
  return true;
}

bool FileReplacement::PlaceOne(Step& step, QString* error) {
  if (!EnsureFolders(step.relativePath, error)) return false;
  const QByteArray target = Native(folder_ + QLatin1Char('/') + step.relativePath);
  struct stat info {};
  if (::lstat(target.constData(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      *error = QStringLiteral("%1 is a folder in the install folder").arg(step.relativePath);
      return false;
    }
    if (::rename(target.constData(), Native(step.movedAside).constData()) != 0) {
      *error = QStringLiteral("cannot move %1 aside: %2").arg(step.relativePath, SystemError());
      return false;
    }
    step.backedUp = true;
  } else if (errno != ENOENT) {
    *error = QStringLiteral("cannot look at %1: %2").arg(step.relativePath, SystemError());
    return false;
  }
  if (::rename(Native(step.staged).constData(), target.constData()) != 0) {
    *error = QStringLiteral("cannot put %1 in place: %2").arg(step.relativePath, SystemError());
    return false;
  }
  step.placed = true;
  QLOG_INFO(QStringLiteral("[升级程序]%1 %2").arg(step.backedUp ? QStringLiteral("replaced") : QStringLiteral("added"),
                                                 step.relativePath));
  return true;
}

bool FileReplacement::Commit(QString* error) {
  for (Step& step : steps_) {
    if (!PlaceOne(step, error)) return false;
  }
  return true;
}

bool FileReplacement::Undo(QString* error) {
  QStringList failures;
  // Backwards, so a path listed twice ends as it began.
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
    const QByteArray target = Native(folder_ + QLatin1Char('/') + step->relativePath);
    if (step->placed && !step->backedUp && ::unlink(target.constData()) != 0) {
      failures << QStringLiteral("cannot remove %1: %2").arg(step->relativePath, SystemError());
    }
    if (step->backedUp && ::rename(Native(step->movedAside).constData(), target.constData()) != 0) {
      failures << QStringLiteral("cannot put %1 back: %2").arg(step->relativePath, SystemError());
      continue;
    }
    if (step->placed || step->backedUp) {
      QLOG_INFO(QStringLiteral("[升级程序]%1 %2").arg(step->backedUp ? QStringLiteral("put back") : QStringLiteral("removed"),
                                                     step->relativePath));
    }
    step->placed = false;
    step->backedUp = false;
  }
  for (auto folder = createdFolders_.rbegin(); folder != createdFolders_.rend(); ++folder) {
    ::rmdir(Native(*folder).constData());
  }
  createdFolders_.clear();
  if (failures.isEmpty()) return true;
  if (staging_) {
    staging_->setAutoRemove(false);
    failures << QStringLiteral("the old copies stay in %1").arg(staging_->path());
  }
  *error = failures.join(QStringLiteral("; "));
  return false;
}

}  // namespace updater
