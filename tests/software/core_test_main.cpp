// GoogleTest entry for code that needs Qt's event loop but no GUI.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "http_download_impl.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  // A test over the real grabkit leaves its reactor thread running, maybe still
  // ending the handshakes of a race its manager stopped on the way out: the thread
  // must finish before the process tears ACE down under it. Without a start this
  // ends nothing.
  if (cleanup() != 0) return 1;
  return failed;
}
