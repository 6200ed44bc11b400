/*
 * Flushes a folder's entries by opening it as a directory and calling fsync; false when either
 * fails.
 */
#include "platform/SyncFolder.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace quillon {

bool SyncFolder(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace quillon
