// lx_common_z: the decompression helper, loaded at run time by full path
// ("liblx_common_z.so" in the loader's own folder) and used through two plain C
// entries. Both return 0 on success; both are safe on several threads at once.
//
// DecompressFile(source, target, reserved1, reserved2)
//   Unpacks the gzip stream (RFC 1952; one or more members) in `source` into
//   `target`. Strict: bad magic, corrupt data, a CRC or length mismatch,
//   truncation or trailing bytes fail, and no target is left behind. The target
//   is written to a temporary file beside it and renamed into place, so an existing
//   target is replaced whole or not at all. The two ints are reserved (callers pass
//   0 and 100, or 0 and 0). Paths are the file system's bytes.
// CRC32_From_File(path, &crc)
//   The standard CRC-32 (IEEE 802.3, reflected 0xEDB88320, as zlib's crc32) of the
//   file's bytes. On failure *crc is left unchanged.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum LxZResult {
  LXZ_OK = 0,
  LXZ_BAD_ARGUMENT = 1,
  LXZ_CANNOT_READ = 2,
  LXZ_NOT_GZIP = 3,
  LXZ_CORRUPT = 4,
  LXZ_TRUNCATED = 5,
  LXZ_TRAILING_DATA = 6,
  LXZ_CANNOT_WRITE = 7,
  LXZ_NO_MEMORY = 8,
};

typedef int (*LxDecompressFileFn)(const char* source, const char* target, int reserved1, int reserved2);
typedef int (*LxCrc32FromFileFn)(const char* path, uint32_t* crc);

#define LX_COMMON_Z_FILE_NAME "liblx_common_z.so"
#define LX_DECOMPRESS_FILE_ENTRY "DecompressFile"
#define LX_CRC32_FROM_FILE_ENTRY "CRC32_From_File"

#ifdef __cplusplus
}
#endif
