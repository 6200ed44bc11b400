/*
 * Tests setUpFileLog and QLOG_INFO together under the C locale. The tests check the line layout
 * and its UTF-8 text, show that Afresh truncates while Append keeps, and that lines another writer
 * appended are not overwritten. They also check that a path that cannot be opened makes setup
 * return false. Each test writes to log/info.log in its own QTemporaryDir.
 */
#include "platform/Log.h"
#include "platform/LogSetup.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>

namespace {

using quillon::LogStart;

class LogSetup : public ::testing::Test {
 protected:
  // Under the C locale, as a service started without LANG runs.
  void SetUp() override { std::setlocale(LC_ALL, "C"); }

  QString path() const { return dir.path() + QStringLiteral("/log/info.log"); }
  // Returns an empty array when the file is missing or cannot be opened.
  QByteArray content() const {
    QFile file(path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // Creates the log folder first, so this works before setUpFileLog has run. The mode is Truncate
  // or Append.
  void write(const QByteArray& bytes, QIODevice::OpenMode mode) const {
    QDir().mkpath(dir.path() + QStringLiteral("/log"));
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | mode));
    file.write(bytes);
  }

  QTemporaryDir dir;
};

// The expected line is "yyyy-MM-dd hh:mm:ss,zzz [thread] INFO root - file(line) : message". The
// Chinese text must survive even though the locale is C.
TEST_F(LogSetup, LinesAreTtccWithIsoDatesInUtf8) {
  ASSERT_TRUE(quillon::setUpFileLog(path(), LogStart::Afresh));
  QLOG_INFO(QStringLiteral("[Quillon自身相关]main start"));
  const QString text = QString::fromUtf8(content());
  const QRegularExpression line(QStringLiteral(
      R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[[^\]]+\] INFO root - test_log_setup\.cpp\(\d+\) : )"
      R"(\[Quillon自身相关\]main start\n$)"));
  EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
  // Rules out a null-valued field such as a missing thread name.
  EXPECT_FALSE(text.contains(QStringLiteral("null")));
}

// Append keeps "earlier". Calling setUpFileLog again with Afresh then cuts everything written
// before, including the line the logger wrote itself.
TEST_F(LogSetup, AfreshCutsAndAppendKeeps) {
  write("earlier\n", QIODevice::Truncate);
  ASSERT_TRUE(quillon::setUpFileLog(path(), LogStart::Append));
  QLOG_INFO(QStringLiteral("[t]second"));
  EXPECT_TRUE(content().startsWith("earlier\n"));
  EXPECT_TRUE(content().contains("[t]second"));

  ASSERT_TRUE(quillon::setUpFileLog(path(), LogStart::Afresh));
  QLOG_INFO(QStringLiteral("[t]first"));
  EXPECT_FALSE(content().contains("earlier"));
  EXPECT_FALSE(content().contains("[t]second"));
  EXPECT_TRUE(content().contains("[t]first"));
}

// A line added by another writer between two log calls must end up in the middle. So the second
// log line is placed at the file's end, not at an offset the logger remembered.
TEST_F(LogSetup, LinesOfAnotherWriterAreNotOverwritten) {
  ASSERT_TRUE(quillon::setUpFileLog(path(), LogStart::Afresh));
  QLOG_INFO(QStringLiteral("[t]one"));
  write("line of another instance\n", QIODevice::Append);
  QLOG_INFO(QStringLiteral("[t]two"));
  const QList<QByteArray> lines = content().split('\n');
  ASSERT_GE(lines.size(), 3);
  EXPECT_TRUE(lines[0].endsWith("[t]one"));
  EXPECT_EQ(lines[1], "line of another instance");
  EXPECT_TRUE(lines[2].endsWith("[t]two"));
}

// A directory sitting at the file path makes setup report false, and logging afterwards must still
// return normally.
TEST_F(LogSetup, AFileThatCannotBeOpenedIsReported) {
  QDir().mkpath(path());  // a folder where the file should be
  EXPECT_FALSE(quillon::setUpFileLog(path(), LogStart::Afresh));
  QLOG_INFO(QStringLiteral("[t]goes nowhere"));
}

}  // namespace
