// Running a program to its end and measuring it.
#include "CommandRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "TempFiles.h"

namespace {

// What a plain fork copies from a large caller is not the program's: a child's
// own rusage would count at least this process's 64 MiB.
TEST(CommandRun, ThePeakMemoryIsTheProgramsOwnAndItsStatusComesThrough) {
  if (::access("/usr/bin/time", X_OK) != 0) GTEST_SKIP() << "GNU time (/usr/bin/time) is missing";
  std::vector<char> held(64 << 20, 1);
  testfiles::TempDir dir;
  const CommandResult run =
      run_command_with_peak({"sh", "-c", "echo out; exit 3"}, dir.file("peak"), dir.file("stdout"));
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_EQ(testfiles::read_file(dir.file("stdout")), "out\n");
  EXPECT_GT(run.max_rss_kib, 0);
  EXPECT_LT(run.max_rss_kib, 16 * 1024) << "with " << held.size() << " bytes held here";
}

}  // namespace
