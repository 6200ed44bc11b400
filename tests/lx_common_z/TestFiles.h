// Test helpers: a scratch folder per test, file bytes, gzip made by zlib itself,
// and the library bound through dlopen/dlsym as the program binds it.
#pragma once

#include "Gunzip.h"
#include "TempFiles.h"
#include "lx_common_z.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace lxztest {

std::string TextBytes(size_t size);
// One member whose header carries every optional field, header CRC included.
std::string GzipWithFullHeader(const std::string& data);
// `bytes` with the byte at `at` xor-ed with `mask`.
std::string Flipped(std::string bytes, size_t at, unsigned char mask);
// `gzip` with the trailer's size field (the last four bytes) set to `size`.
std::string WithTrailerSize(std::string gzip, uint32_t size);

// dlopen of LX_COMMON_Z_FILE_NAME by full path from the program folder; both entries looked up by name.
class LoadedLibrary {
 public:
  LoadedLibrary();
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  LxDecompressFileFn decompress = nullptr;
  LxCrc32FromFileFn crc32 = nullptr;

 private:
  void* handle_ = nullptr;
};

// A fresh folder for each test (removed afterwards) and the loaded library.
class LxzTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  int Decompress(const std::string& source, const std::string& target) const {
    return lib_.decompress(source.c_str(), target.c_str(), 0, 100);
  }

  testfiles::TempDir scratch_;
  const std::string dir_ = scratch_.path();
  LoadedLibrary lib_;
};

// How a case unpacks: through the loaded library (the fast way first), or by
// streaming alone. Every result must be the same both ways.
enum class Route { kLibrary, kStreaming };

class RoutedTest : public LxzTest, public ::testing::WithParamInterface<Route> {
 protected:
  int Decompress(const std::string& source, const std::string& target) const;
};

std::string RouteName(const ::testing::TestParamInfo<Route>& info);
void PrintTo(Route route, std::ostream* out);

#define LXZ_INSTANTIATE_ROUTES(fixture) \
  INSTANTIATE_TEST_SUITE_P(Routes, fixture, ::testing::Values(Route::kLibrary, Route::kStreaming), RouteName)

}  // namespace lxztest
