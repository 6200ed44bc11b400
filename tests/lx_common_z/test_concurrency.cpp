#include "TestFiles.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace lxztest {
namespace {

using ConcurrencyTest = LxzTest;

// Several threads unpack and check their own files, and all of them also unpack
// onto one shared target: that one must end up as one whole copy.
TEST_F(ConcurrencyTest, SeveralThreadsAtOnce) {
  constexpr int kThreads = 8, kRounds = 4;
  std::vector<std::string> contents;
  for (int t = 0; t < kThreads; ++t) {
    contents.push_back(TextBytes(200000 + t * 1000) + testfiles::random_bytes(100000, t));
    testfiles::write_file(Path("src" + std::to_string(t) + ".rar"), testfiles::gzip_member(contents.back()));
  }
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string source = Path("src" + std::to_string(t) + ".rar");
      const std::string own = Path("own" + std::to_string(t));
      for (int round = 0; round < kRounds; ++round) {
        uint32_t crc = 0;
        if (lib_.decompress(source.c_str(), own.c_str(), 0, 0) != LXZ_OK ||
            lib_.crc32(own.c_str(), &crc) != LXZ_OK || crc != testfiles::crc32_of(contents[t]) ||
            lib_.decompress(source.c_str(), Path("shared").c_str(), 0, 0) != LXZ_OK)
          ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  const std::string shared = testfiles::read_file(Path("shared"));
  EXPECT_NE(std::find(contents.begin(), contents.end(), shared), contents.end());
  EXPECT_EQ(testfiles::files_in(dir_).size(), 2u * kThreads + 1);  // sources, own targets, shared: no temporary files
}

}  // namespace
}  // namespace lxztest
