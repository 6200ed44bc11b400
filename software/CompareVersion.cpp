/*
 * Rates an installed version against the newest by equal text, dot count, then decimal or
 * field-by-field numeric comparison.
 */
#include "software/CompareVersion.h"

#include "software/SoftwareInfo.h"

#include <QStringList>

int CompareVersion(const QString& installed, const QString& newest) {
  // An unknown installed version always counts as needing update.
  if (installed.isEmpty()) return SOFT_STATE_NEED_UPDATE;
  if (installed == newest) return SOFT_STATE_LATEST;
  const int dots = installed.count(QLatin1Char('.'));
  if (dots != newest.count(QLatin1Char('.'))) return SOFT_STATE_NEED_UPDATE;

  if (dots == 1) {
    // toFloat gives 0 for text that does not parse.
    return newest.toFloat() > installed.toFloat() ? SOFT_STATE_NEED_UPDATE : SOFT_STATE_LATEST;
  }
  if (dots == 2 || dots == 3) {
    const QStringList have = installed.split(QLatin1Char('.'));
    const QStringList want = newest.split(QLatin1Char('.'));
    // Equal dot counts give both lists one length, so want[i] stays in range; 2.0.10 against 2.0.9
    // decides at the third field: latest.
    for (int i = 0; i < have.size(); ++i) {
      const int a = have[i].toInt(nullptr, 10);
      const int b = want[i].toInt(nullptr, 10);
      if (b > a) return SOFT_STATE_NEED_UPDATE;
      if (a > b) return SOFT_STATE_LATEST;
    }
    return SOFT_STATE_LATEST;
  }
  return SOFT_STATE_NEED_UPDATE;
}
