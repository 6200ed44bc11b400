/*
 * Resolves the running program's path from /proc/self/exe unless a test override is set; a mutex
 * guards the override string across threads.
 */
#include "platform/ProgramPath.h"

#include <QFile>

#include <mutex>

namespace quillon {

namespace {
std::mutex overrideLock;
QString overridePath;
}  // namespace

QString programFilePath() {
  {
    std::lock_guard<std::mutex> guard(overrideLock);
    if (!overridePath.isEmpty()) return overridePath;
  }
  return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

QString programFolder() {
  const QString program = programFilePath();
  // "/opt/q/app" gives "/opt/q/"; a path without '/', such as an empty one, gives "".
  return program.left(program.lastIndexOf(QLatin1Char('/')) + 1);
}

void setProgramFilePathOverride(const QString& path) {
  std::lock_guard<std::mutex> guard(overrideLock);
  overridePath = path;
}

}  // namespace quillon
