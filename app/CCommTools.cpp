/*
 * Joins the program folder with one of four fixed suffixes chosen by kind.
 */
#include "app/CCommTools.h"

#include "platform/ProgramPath.h"

QString CCommTools::GetAppPath(int kind) {
  static const char* const suffixes[] = {"conf/", "download", "css/", ""};
  if (kind < 0 || kind > 3) return QString();
  return quillon::programFolder() + QLatin1String(suffixes[kind]);
}
