/*
 * Answers the system version: 6.2, unless QUILLON_OS_VERSION holds exactly two dot-separated
 * integers.
 */
#include "platform/OsVersion.h"

#include <QByteArray>
#include <QList>

namespace quillon {

bool queryOsVersion(int* major, int* minor) {
  int answer[2] = {6, 2};
  if (qEnvironmentVariableIsSet("QUILLON_OS_VERSION")) {
    const QList<QByteArray> parts = qgetenv("QUILLON_OS_VERSION").split('.');
    // Values such as "5" or "5.1.2" fail here, and on any failure neither output is written.
    if (parts.size() != 2) return false;
    for (int i = 0; i < 2; ++i) {
      bool ok = false;
      answer[i] = parts[i].toInt(&ok);
      if (!ok) return false;
    }
  }
  *major = answer[0];
  *minor = answer[1];
  return true;
}

}  // namespace quillon
