// Test helpers: a scratch folder per test, file bytes, gzip made by zlib itself,
// and the library bound through dlopen/dlsym as the program binds it.
#pragma once

#include "lx_common_z.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace lxztest {

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
std::set<std::string> FilesIn(const std::string& folder);

std::string RandomBytes(size_t size, uint32_t seed);
std::string TextBytes(size_t size);
// One gzip member made by zlib (reference packer, independent of lx_pack).
std::string Gzip(const std::string& data);
uint32_t Crc32(const std::string& data);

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
  void SetUp() override;
  void TearDown() override;
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  int Decompress(const std::string& source, const std::string& target) const {
    return lib_.decompress(source.c_str(), target.c_str(), 0, 100);
  }

  std::string dir_;
  LoadedLibrary lib_;
};

}  // namespace lxztest
