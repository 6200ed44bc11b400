// The program's log: log4cxx's root logger at INFO. Every line's message reads
// "<source file>(<line>) : [category]text", the shape the program's readers know.
// Safe from any thread. The file appender is set up once at start-up (LogSetup).
#pragma once

#include <QString>

namespace quillon {

// Writes one INFO line; `text` already begins with its bracketed category.
void logInfo(const char* file, int line, const QString& text);

}  // namespace quillon

#define QLOG_INFO(text) ::quillon::logInfo(__FILE__, __LINE__, (text))
