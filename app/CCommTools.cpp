#include "app/CCommTools.h"

#include "platform/ProgramPath.h"

QString CCommTools::GetAppPath(int kind) {
  static const char* const suffixes[] = {"conf/", "download", "css/", ""};
  if (kind < 0 || kind > 3) return QString();
  const QString program = quillon::programFilePath();
  return program.left(program.lastIndexOf(QLatin1Char('/')) + 1) + QLatin1String(suffixes[kind]);
}
