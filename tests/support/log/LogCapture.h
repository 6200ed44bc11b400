// Collects the messages of the program's log (the root logger) for the length of a
// test, in the order they were written, from whichever thread wrote them.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class CaptureAppender;

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();

  QStringList Lines() const;
  // Lines that contain `text`.
  int Count(const QString& text) const;
  // The place of the first line that contains `text`, or -1.
  int IndexOf(const QString& text) const;

 private:
  std::shared_ptr<CaptureAppender> appender_;
};
