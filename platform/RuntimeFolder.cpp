#include "platform/RuntimeFolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

namespace {

// Creates `path` 0700 when it is missing, then checks that it is ours alone.
bool usableFolder(const QString& path, QString* why) {
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    *why = QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  struct stat st;
  if (::lstat(native.constData(), &st) != 0) {
    *why = QStringLiteral("cannot examine %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = QStringLiteral("%1 is not a directory").arg(path);
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    *why = QStringLiteral("%1 belongs to another user").arg(path);
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    *why = QStringLiteral("%1 is open to other users").arg(path);
    return false;
  }
  return true;
}

QString withoutTrailingSlash(QString path) {
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  return path;
}

}  // namespace

QString runtimeFolder(QString* error) {
  QString why;
  const QString override = withoutTrailingSlash(qEnvironmentVariable("QUILLON_RUNTIME_DIR"));
  if (!override.isEmpty()) {
    if (usableFolder(override, &why)) return override;
    if (error) *error = why;
    return QString();
  }
  // XDG_RUNTIME_DIR is set up by the session for this user; one that fails the
  // check is passed over rather than trusted.
  const QString xdg = withoutTrailingSlash(qEnvironmentVariable("XDG_RUNTIME_DIR"));
  if (!xdg.isEmpty() && usableFolder(xdg, &why)) return xdg;

  const QString own = QStringLiteral("/tmp/quillon-%1").arg(::geteuid());
  if (usableFolder(own, &why)) return own;
  if (error) *error = why;
  return QString();
}

}  // namespace quillon
