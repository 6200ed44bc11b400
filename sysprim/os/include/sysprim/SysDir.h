// Directory listing by pattern.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "SysprimApi.h"

#ifdef __cplusplus
extern "C" {
#endif

// One entry of a listing, filled by ReadDir; the caller owns it.
typedef struct DirInfo {
  char fileName[260];  // without the directory
  uint32_t size;       // the low 32 bits of the size in bytes
  // The last-write time in local time, MS-DOS format: date in the upper 16 bits,
  // time in the lower 16 (1980-01-01 00:00:00 for anything earlier).
  uint32_t modTime;
  bool isDir;
} DirInfo;

typedef struct DirHandle DirHandle;

// Starts a listing of the entries of a directory whose names match the last part
// of `pattern` ("dir/*.txt"; * and ? are the wildcards, matched case-sensitively;
// "*.*" is "*"). "." and ".." come only when the pattern matches them. Null when
// nothing matches or the directory cannot be read.
SYSPRIM_API DirHandle* OpenDir(const char* pattern);
// Fills `info` with the next entry; false at the end (`info` untouched) or for a
// null handle.
SYSPRIM_API bool ReadDir(DirHandle* handle, DirInfo* info);
// Ends the listing and frees the handle; null is ignored.
SYSPRIM_API void CloseDir(DirHandle* handle);

#ifdef __cplusplus
}
#endif
