#include "platform/LogSetup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <log4cxx/fileappender.h>
#include <log4cxx/helpers/pool.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/patternlayout.h>

#include <clocale>
#include <cstring>
#include <langinfo.h>

namespace quillon {

namespace {

// log4cxx reads narrow message text in the locale's character set; under the C
// locale every non-ASCII character would come out as "?".
void useUtf8CharacterSet() {
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

bool setUpFileLog(const QString& path, LogStart start) {
  useUtf8CharacterSet();

  log4cxx::LoggerPtr root = log4cxx::Logger::getRootLogger();
  root->removeAllAppenders();
  root->setLevel(log4cxx::Level::getInfo());

  QDir().mkpath(QFileInfo(path).absolutePath());
  if (start == LogStart::Afresh) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.close();
  }

  // No %x: log4cxx prints "null" for an empty NDC.
  auto layout = std::make_shared<log4cxx::PatternLayout>(LOG4CXX_STR("%d{ISO8601} [%t] %p %c - %m%n"));
  auto appender = std::make_shared<log4cxx::FileAppender>();
  appender->setName(LOG4CXX_STR("FileAppender"));
  appender->setLayout(layout);
  appender->setEncoding(LOG4CXX_STR("UTF-8"));
  appender->setFile(path.toStdString());
  appender->setAppend(true);
  log4cxx::helpers::Pool pool;
  appender->activateOptions(pool);
  const QFileInfo opened(path);
  if (!opened.isFile() || !opened.isWritable()) return false;
  root->addAppender(appender);
  return true;
}

void shutDownLog() { log4cxx::LogManager::shutdown(); }

}  // namespace quillon
