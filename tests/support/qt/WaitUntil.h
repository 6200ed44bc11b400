// Waiting for Qt state inside GoogleTest cases. The QTRY_* macros end a void test
// function silently on a time-out (their QCOMPARE only returns), so they cannot be
// used here: EXPECT_TRUE(WaitUntil(...)) reports the failure instead.
#pragma once

#include <QCoreApplication>
#include <QTest>

#include <chrono>

#include "PollUntil.h"

// Processes events until `done()` holds or `timeoutMs` (scaled) passes; answers `done()`.
template <typename Predicate>
bool WaitUntil(Predicate done, int timeoutMs = 10000) {
  return testwait::PollUntil(done, std::chrono::milliseconds(timeoutMs), [] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qSleep(5);
  });
}
