// The updater's lines in the log, each marked as the updater's. A macro, so that a
// line names the place that wrote it.
#pragma once

#include "platform/Log.h"

#include <QString>

#define UPDATER_LOG(text) QLOG_INFO(QStringLiteral("[升级程序]") + (text))
