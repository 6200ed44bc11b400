/*
 * Reads the process command line through a GBK round trip and picks a start mode from its last
 * characters.
 */
#include "app/CommandLine.h"

#include "platform/Gbk.h"
#include "platform/ProcessCommandLine.h"

std::string WideToAnsi(const std::wstring& text) {
  QString wide = QString::fromStdWString(text);
  wide.replace(QChar(0x00A0), QLatin1Char(' '));
  return quillon::toGbk(wide).toStdString();
}

QString ReadCommandLine() {
  // The round trip means any character outside GBK reaches StartModeOf as '?'.
  return quillon::fromGbk(QByteArray::fromStdString(WideToAnsi(quillon::processCommandLine())));
}

StartMode StartModeOf(const QString& commandLine) {
  if (commandLine.endsWith(QLatin1String("start"))) return kStartModeStart;
  if (commandLine.endsWith(QLatin1String("exit"))) return kStartModeExit;
  if (commandLine.endsWith(QLatin1String("tray"))) return kStartModeTray;
  return kNoStartMode;
}
