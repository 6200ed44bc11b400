#include "TestFiles.h"

#include "TempFiles.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace lxztest {

std::string ReadFile(const std::string& path) { return testfiles::read_file(path); }

void WriteFile(const std::string& path, const std::string& bytes) { testfiles::write_file(path, bytes); }

bool Exists(const std::string& path) { return testfiles::exists(path); }

std::set<std::string> FilesIn(const std::string& folder) { return testfiles::files_in(folder); }

std::string RandomBytes(size_t size, uint32_t seed) { return testfiles::random_bytes(size, seed); }

std::string TextBytes(size_t size) {
  std::ostringstream text;
  for (int line = 0; text.tellp() < static_cast<std::streamoff>(size); ++line)
    text << "[section" << line % 97 << "]\nkey" << line << "=value " << line * 7919 % 10007 << " 配置\n";
  return text.str().substr(0, size);
}

std::string Gzip(const std::string& data) { return testfiles::gzip_member(data); }

uint32_t Crc32(const std::string& data) { return testfiles::crc32_of(data); }

LoadedLibrary::LoadedLibrary() {
  handle_ = ::dlopen(LXZ_BIN_DIR "/" LX_COMMON_Z_FILE_NAME, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(::dlerror());
  decompress = reinterpret_cast<LxDecompressFileFn>(::dlsym(handle_, LX_DECOMPRESS_FILE_ENTRY));
  crc32 = reinterpret_cast<LxCrc32FromFileFn>(::dlsym(handle_, LX_CRC32_FROM_FILE_ENTRY));
  if (decompress == nullptr || crc32 == nullptr) throw std::runtime_error("entry missing");
}

LoadedLibrary::~LoadedLibrary() { ::dlclose(handle_); }

void LxzTest::SetUp() {
  std::string pattern = ::testing::TempDir() + "lxz-XXXXXX";
  ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
  dir_ = pattern;
}

void LxzTest::TearDown() {
  for (const std::string& name : FilesIn(dir_)) ::remove(Path(name).c_str());
  ::rmdir(dir_.c_str());
}

}  // namespace lxztest
