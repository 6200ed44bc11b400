#include "TestFiles.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace lxztest {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(dir);
  }
  return names;
}

std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(gen());
  return bytes;
}

std::string TextBytes(size_t size) {
  std::ostringstream text;
  for (int line = 0; text.tellp() < static_cast<std::streamoff>(size); ++line)
    text << "[section" << line % 97 << "]\nkey" << line << "=value " << line * 7919 % 10007 << " 配置\n";
  return text.str().substr(0, size);
}

std::string Gzip(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

uint32_t Crc32(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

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
