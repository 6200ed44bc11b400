// The library's boundary: the race object's arguments and references, and the
// process lifecycle (a program that never calls cleanup, a cleanup without a start).
#include <gtest/gtest.h>

#include <cstdlib>

#include "ChildProcess.h"
#include "http_download_impl.h"
#include "n4sdk/n4config.h"

namespace gktest {
namespace {

void no_result(int, std::string, int, int, const char*, void*) { ADD_FAILURE() << "no race is run"; }

TEST(SpeedTest, RefusesBadArgumentsAndIsNeverFreed) {
  speed_test* race = new_speed_test();
  ASSERT_NE(race, nullptr);
  N4Config* config = NewConfig();
  config->AddRef();
  N4Config* servers[] = {config};
  EXPECT_EQ(race->start_speed_test(nullptr, 1, nullptr, &no_result, nullptr), -1);
  EXPECT_EQ(race->start_speed_test(servers, 0, nullptr, &no_result, nullptr), -1);
  EXPECT_EQ(race->start_speed_test(servers, 1, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(race->start_speed_test(servers, -1, nullptr, &no_result, nullptr), -1);
  EXPECT_EQ(race->add_ref(), 0);
  EXPECT_EQ(race->add_ref(), 1);
  EXPECT_EQ(race->stop_speed_test(), 0);
  EXPECT_EQ(race->release(), 0);
  EXPECT_EQ(race->release(), 0);
  EXPECT_EQ(race->add_ref(), 2);  // still there
  config->Release();
}

// Child: the library was started by the test environment; the process ends
// without cleanup(), as the program does.
TEST(Process, DISABLED_EndsWithoutCleanupChild) { std::exit(0); }

TEST(Process, EndsWithoutCleanup) {
  for (int i = 0; i < 3; ++i) {
    const ChildOutcome child = run_test_in_child("Process.DISABLED_EndsWithoutCleanupChild", {}, nullptr, 60000);
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.status, 0);
  }
}

// Child, with the library never started.
TEST(Process, DISABLED_CleanupWithoutStartupChild) { EXPECT_EQ(cleanup(), 0); }

TEST(Process, CleanupWithoutStartupEndsNothing) {
  const ChildOutcome child =
      run_test_in_child("Process.DISABLED_CleanupWithoutStartupChild", {"GKTEST_NO_STARTUP=1"}, nullptr, 60000);
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.status, 0);
}

}  // namespace
}  // namespace gktest
