// One library start per test process, as in the program; cleanup() at the end.
// GKTEST_NO_STARTUP=1 leaves the library unstarted (for a child process's test).
#include <gtest/gtest.h>

#include <cstdlib>

#include "http_download_impl.h"

namespace {

class GrabkitEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv("GKTEST_NO_STARTUP") != nullptr) return;
    ASSERT_EQ(startup(), 0);
    started_ = true;
  }
  void TearDown() override {
    if (started_) {
      EXPECT_EQ(cleanup(), 0);
    }
  }

 private:
  bool started_ = false;
};

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GrabkitEnvironment);

}  // namespace
