/*
 * Checks that a live QuitOnSignals turns a raised SIGTERM or SIGINT into a normal end of the Qt
 * event loop, returning 0 rather than the timer's 99. It also checks that destroying the object
 * leaves the signal at its default disposition, and that of two live objects only the first is
 * active.
 */
#include "platform/QuitOnSignals.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class QuitOnSignals : public ::testing::TestWithParam<int> {};

TEST_P(QuitOnSignals, TheEventLoopEndsNormally) {
  const int signo = GetParam();
  {
    const quillon::QuitOnSignals quit;
    ASSERT_TRUE(quit.isActive());
    QTimer::singleShot(0, [signo] { std::raise(signo); });
    QTimer::singleShot(30000, [] { QCoreApplication::exit(99); });  // only if the signal was lost
    EXPECT_EQ(QCoreApplication::exec(), 0);
  }
  struct sigaction now {};
  ::sigaction(signo, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitOnSignals, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT"); });

TEST(QuitOnSignalsOnce, OnlyOneIsActiveAtATime) {
  const quillon::QuitOnSignals first;
  const quillon::QuitOnSignals second;
  EXPECT_TRUE(first.isActive());
  EXPECT_FALSE(second.isActive());
}

}  // namespace
