// Waiting for Qt state inside GoogleTest cases. The QTRY_* macros end a void test
// function silently on a time-out (their QCOMPARE only returns), so they cannot be
// used here: EXPECT_TRUE(WaitUntil(...)) reports the failure instead.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <utility>

// Processes events until `done()` holds or `timeoutMs` passes; answers `done()`.
template <typename Predicate>
bool WaitUntil(Predicate done, int timeoutMs = 10000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qSleep(5);
  }
  return true;
}
