/*
 * Checks the library's file CRC entry. It must give the standard CRC-32, the same value a gzip
 * trailer holds, for an empty file and for a 5 MiB file. On a null or empty path, a missing file,
 * a folder or a null result pointer it must return an error code without touching the result.
 */
#include "TestFiles.h"

#include <sys/stat.h>

namespace lxztest {
namespace {

using Crc32FromFileTest = LxzTest;

// The gzip trailer is the CRC followed by the length, each four bytes little-endian, so the CRC
// starts eight bytes from the end.
uint32_t TrailerCrc(const std::string& gzip) {
  const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(gzip[gzip.size() - 8 + i])); };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

TEST_F(Crc32FromFileTest, IsTheStandardCrc32AndMatchesTheGzipTrailer) {
  testfiles::write_file(Path("check"), "123456789");
  uint32_t crc = 0;
  ASSERT_EQ(lib_.crc32(Path("check").c_str(), &crc), LXZ_OK);
  // 3421780262 (0xCBF43926) is the standard CRC-32 check value for "123456789".
  EXPECT_EQ(crc, 3421780262u);
  EXPECT_EQ(crc, TrailerCrc(testfiles::gzip_member("123456789")));
}

TEST_F(Crc32FromFileTest, StreamsFilesOfAnySize) {
  for (const std::string& data : {std::string(), testfiles::random_bytes(5 << 20, 4)}) {
    SCOPED_TRACE(data.size());
    testfiles::write_file(Path("f"), data);
    // The result starts at 1 so that the empty file, whose CRC is 0, shows that the result is
    // really written.
    uint32_t crc = 1;
    ASSERT_EQ(lib_.crc32(Path("f").c_str(), &crc), LXZ_OK);
    EXPECT_EQ(crc, testfiles::crc32_of(data));
  }
}

TEST_F(Crc32FromFileTest, LeavesTheResultAloneOnFailure) {
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0700), 0);
  const std::string missing = Path("missing"), folder = Path("folder");
  const struct {
    const char* name;
    const char* path;
    int expected;
  } cases[] = {
      {"Null", nullptr, LXZ_BAD_ARGUMENT},
      {"Empty", "", LXZ_BAD_ARGUMENT},
      {"Missing", missing.c_str(), LXZ_CANNOT_READ},
      {"Folder", folder.c_str(), LXZ_CANNOT_READ},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The sentinel shows that a failing call leaves the result untouched.
    uint32_t crc = 0xdeadbeef;
    EXPECT_EQ(lib_.crc32(c.path, &crc), c.expected);
    EXPECT_EQ(crc, 0xdeadbeefu);
  }
  testfiles::write_file(Path("f"), "x");
  // A null result pointer is refused even when the file is readable.
  EXPECT_EQ(lib_.crc32(Path("f").c_str(), nullptr), LXZ_BAD_ARGUMENT);
}

}  // namespace
}  // namespace lxztest
