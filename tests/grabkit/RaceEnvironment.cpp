// One library start per test process, from the library's own parts (so that
// tests can hand a race a connector of their own), with its log kept for the
// tests; cleanup at the end.
#include <gtest/gtest.h>

#include "AceLog.h"
#include "LibraryLifecycle.h"

namespace {

class RaceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    gktest::AceLog::install();
    ASSERT_EQ(grabkit::library_startup(), 0);
    gktest::AceLog::route();
  }
  void TearDown() override { EXPECT_EQ(grabkit::library_cleanup(), 0); }
};

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RaceEnvironment);

}  // namespace
