/*
 * Collects every message that reaches log4cxx's root logger into a list guarded by a mutex. The
 * constructor attaches one CaptureAppender to the root, append adds each message's text from
 * whatever thread logs, and Lines hands back a copy for Count and IndexOf to search. The
 * destructor detaches that same appender.
 */
#include "LogCapture.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <clocale>
#include <mutex>

using namespace log4cxx;

class CaptureAppender : public AppenderSkeleton {
 public:
  DECLARE_LOG4CXX_OBJECT(CaptureAppender)
  BEGIN_LOG4CXX_CAST_MAP()
  LOG4CXX_CAST_ENTRY(CaptureAppender)
  LOG4CXX_CAST_ENTRY_CHAIN(AppenderSkeleton)
  END_LOG4CXX_CAST_MAP()

  void append(const spi::LoggingEventPtr& event, helpers::Pool&) override {
    std::lock_guard<std::mutex> lock(linesLock);
    lines << QString::fromStdString(event->getMessage());
  }
  void close() override {}
  // No layout is needed because append keeps only the raw message text, not a formatted line.
  bool requiresLayout() const override { return false; }

  mutable std::mutex linesLock;
  QStringList lines;
};

IMPLEMENT_LOG4CXX_OBJECT(CaptureAppender)

LogCapture::LogCapture() : appender_(std::make_shared<CaptureAppender>()) {
  // log4cxx reads narrow text in the locale's character set.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  LoggerPtr root = Logger::getRootLogger();
  root->setLevel(Level::getInfo());
  root->addAppender(appender_);
}

LogCapture::~LogCapture() { Logger::getRootLogger()->removeAppender(appender_); }

QStringList LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(appender_->linesLock);
  return appender_->lines;
}

// filter matches substrings, so a line that holds `text` twice still counts once.
int LogCapture::Count(const QString& text) const { return Lines().filter(text).size(); }

int LogCapture::IndexOf(const QString& text) const {
  const QStringList lines = Lines();
  for (int i = 0; i < lines.size(); ++i) {
    if (lines[i].contains(text)) return i;
  }
  return -1;
}
