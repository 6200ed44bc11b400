/*
 * Cuts the program path out of an uninstaller command line and keeps its folder.
 */
#include "software/UninstallString.h"

QString InstallFolderFromUninstallString(const QString& commandLine) {
  QString program;
  if (commandLine.startsWith(QLatin1Char('"'))) {
    const int close = commandLine.indexOf(QLatin1Char('"'), 1);
    program = close < 0 ? commandLine.mid(1) : commandLine.mid(1, close - 1);
  } else {
    const int space = commandLine.indexOf(QLatin1Char(' '));
    program = space < 0 ? commandLine : commandLine.left(space);
  }
  const int slash = program.lastIndexOf(QLatin1Char('/'));
  // For example, "\"C:/App/u.exe\" /S" gives "C:/App/".
  return slash < 0 ? QString() : program.left(slash + 1);
}
