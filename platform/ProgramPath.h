// Where the program file lives: the stand-in for the module file name of the process.
#pragma once

#include <QString>

namespace quillon {

// Full path of the running program file, from /proc/self/exe, with '/' separators;
// the override when one is set. Safe from any thread.
QString programFilePath();

// The folder of programFilePath(), with its trailing '/'.
QString programFolder();

// Makes programFilePath() answer `path` (empty: back to /proc/self/exe). For tests
// that lay out a program folder of their own.
void setProgramFilePathOverride(const QString& path);

}  // namespace quillon
