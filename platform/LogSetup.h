// Points the program's log (Log.h) at its file: the root logger at INFO with one
// appender "FileAppender" writing UTF-8 lines shaped as TTCC with ISO 8601 dates,
//   2026-12-16 00:42:42,193 [thread] INFO root - main.cpp(120) : [category]text
// whatever the process locale. Call once, on the GUI thread, before any log line.
#pragma once

#include <QString>

namespace quillon {

enum class LogStart {
  Afresh,  // the running instance: the file is cut, then written at its end
  Append,  // any other instance: lines are added to the file as it stands
};

// Every writer adds at the end of the file, so lines that several processes
// write into one file never overwrite each other. The file's folder is created
// when missing. False when the file cannot be opened; the log then goes nowhere.
bool setUpFileLog(const QString& path, LogStart start);

// Closes the log's file; later lines go nowhere. For a process that ends without
// its static destructors (_exit), which would close it.
void shutDownLog();

}  // namespace quillon
