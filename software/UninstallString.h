// The install folder an uninstaller command line ("UninstallString") names.
#pragma once

#include <QString>

// The program path of the command line: the text inside its first pair of double
// quotes when it starts with one (to the end when the quote is not closed), else the
// text up to its first space; then that path up to and including its last '/'.
// "" when the path holds no '/'. Callers append a file name to the result.
QString InstallFolderFromUninstallString(const QString& commandLine);
