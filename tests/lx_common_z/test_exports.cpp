#include "RunProgram.h"
#include "TestFiles.h"

#include <sstream>

namespace lxztest {
namespace {

// The library leaves nothing but its two C entries visible to the loader.
TEST(ExportsTest, OnlyTheTwoEntries) {
  const ProgramResult nm = RunProgram("/usr/bin/nm", {"-D", "--defined-only", LXZ_BIN_DIR "/" LX_COMMON_Z_FILE_NAME});
  ASSERT_EQ(nm.exitCode, 0) << nm.err;
  std::set<std::string> names;
  std::istringstream lines(nm.out);
  for (std::string line; std::getline(lines, line);) names.insert(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(names, (std::set<std::string>{LX_DECOMPRESS_FILE_ENTRY, LX_CRC32_FROM_FILE_ENTRY}));
}

}  // namespace
}  // namespace lxztest
