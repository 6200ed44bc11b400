#include "platform/Log.h"

#include <log4cxx/logger.h>

#include <cstring>

namespace quillon {

void logInfo(const char* file, int line, const QString& text) {
  static const log4cxx::LoggerPtr root = log4cxx::Logger::getRootLogger();
  if (!root->isInfoEnabled()) return;
  const char* slash = std::strrchr(file, '/');
  const QString message = QStringLiteral("%1(%2) : ").arg(QString::fromUtf8(slash ? slash + 1 : file)).arg(line) + text;
  root->info(message.toStdString());
}

}  // namespace quillon
