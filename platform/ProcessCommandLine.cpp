#include "platform/ProcessCommandLine.h"

#include <QFile>
#include <QString>

namespace quillon {

std::wstring processCommandLine() {
  QFile file(QStringLiteral("/proc/self/cmdline"));
  if (!file.open(QIODevice::ReadOnly)) return std::wstring();
  QByteArray bytes = file.readAll();
  // Each argument ends with a zero byte.
  if (bytes.endsWith('\0')) bytes.chop(1);
  bytes.replace('\0', ' ');
  return QString::fromUtf8(bytes).toStdWString();
}

}  // namespace quillon
