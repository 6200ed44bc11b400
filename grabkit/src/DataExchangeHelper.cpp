/*
 * Loads the decompression helper from the folder that holds this object file and hands out its two
 * entries, unpacking and CRC-32. Until load() has found both entries, decompress() and crc()
 * return -1 without calling in. The library handle stays open until the destructor, even after a
 * failed load.
 */
#include "DataExchangeHelper.h"

#include <ace/Log_Msg.h>
#include <dlfcn.h>

#include <string>

#include "GrabkitLog.h"

namespace lx {
namespace {

// The folder (with its trailing '/') of the object file that holds this function.
std::string own_folder() {
  Dl_info info;
  // dladdr on one of this object's own functions yields its file: /opt/app/lib/libgrabkit.so gives
  // /opt/app/lib/. An empty result leaves a bare name, which dlopen then looks up along its usual
  // search path.
  if (::dladdr(reinterpret_cast<void*>(&own_folder), &info) == 0 || info.dli_fname == nullptr) {
    return std::string();
  }
  const std::string path = info.dli_fname;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

data_exchange_helper::~data_exchange_helper() {
  if (library_ != nullptr) ::dlclose(library_);
}

int data_exchange_helper::load() {
  // A repeated load reports the first outcome again and never reopens the file.
  if (library_ != nullptr) return decompress_ != nullptr && crc_ != nullptr ? 0 : -1;
  const std::string path = own_folder() + LX_COMMON_Z_FILE_NAME;
  library_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "load %s failed: %s\n", path.c_str(), ::dlerror()));
    return -1;
  }
  decompress_ = reinterpret_cast<LxDecompressFileFn>(::dlsym(library_, LX_DECOMPRESS_FILE_ENTRY));
  crc_ = reinterpret_cast<LxCrc32FromFileFn>(::dlsym(library_, LX_CRC32_FROM_FILE_ENTRY));
  if (decompress_ == nullptr || crc_ == nullptr) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "%s lacks its entries\n", path.c_str()));
    // Both are cleared so that a half-found library is never called.
    decompress_ = nullptr;
    crc_ = nullptr;
    return -1;
  }
  return 0;
}

int data_exchange_helper::decompress(const char* source, const char* target) const {
  return decompress_ != nullptr ? decompress_(source, target, 0, 0) : -1;
}

int data_exchange_helper::crc(const char* path, unsigned int* crc) const {
  if (crc_ == nullptr) return -1;
  uint32_t value = 0;
  const int result = crc_(path, &value);
  // *crc is written only on success and is left untouched otherwise.
  if (result == 0) *crc = value;
  return result;
}

}  // namespace lx
