// The decompression helper liblx_common_z.so, loaded at run time from the folder
// this library was loaded from. One instance per process, made by startup() before
// the reactor thread exists and read-only afterwards.
#pragma once

#include <ace/Null_Mutex.h>
#include <ace/Singleton.h>

#include "lx_common_z.h"

namespace lx {

class data_exchange_helper {
 public:
  data_exchange_helper() = default;
  ~data_exchange_helper();
  data_exchange_helper(const data_exchange_helper&) = delete;
  data_exchange_helper& operator=(const data_exchange_helper&) = delete;

  // 0 when the library and both entries were found, -1 otherwise.
  int load();
  // The helper's result (0 = success), or -1 when it is not loaded.
  int decompress(const char* source, const char* target) const;
  int crc(const char* path, unsigned int* crc) const;

 private:
  void* library_ = nullptr;
  LxDecompressFileFn decompress_ = nullptr;
  LxCrc32FromFileFn crc_ = nullptr;
};

using data_exchange_helper_singleton = ACE_Singleton<data_exchange_helper, ACE_Null_Mutex>;

}  // namespace lx
