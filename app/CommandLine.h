// The command line as start-up reads it, and the start mode its tail selects.
#pragma once

#include <QString>

#include <string>

// Every U+00A0 (no-break space) made a space, then converted to the program's
// 8-bit code page (GBK; a character outside it becomes '?').
std::string WideToAnsi(const std::wstring& text);

// The process's command line through WideToAnsi and back from GBK.
QString ReadCommandLine();

// The start mode handed to the main window's ShowWindow4CommandLine.
enum StartMode {
  kNoStartMode = 0,
  kStartModeStart = 1,  // ends in "start" ("restart" too)
  kStartModeExit = 2,   // ends in "exit"
  kStartModeTray = 3,   // ends in "tray"
};

// Tested on the last characters of the whole line, case-sensitively, in the order
// "start", "exit", "tray"; anything else (a trailing space, "Tray") selects none.
StartMode StartModeOf(const QString& commandLine);
