// Paths. Windows-style paths become this system's in place: '\' turns into '/'.
#pragma once

#include <stdbool.h>

#include "SysprimApi.h"

#ifdef __cplusplus
extern "C" {
#endif

// Replaces every '\' by '/' in place; `path`, which may be null.
SYSPRIM_API char* ConvertDir(char* path);
// ConvertDir, then: something exists at `path` and it is a directory.
SYSPRIM_API bool IsDir(char* path);
// ConvertDir, then makes the directory named by the text before each '/', from
// left to right, ignoring failures (ones that exist, the root). The part after
// the last '/' is not made: "a/b/c" makes a and a/b, "a/b/c/" also a/b/c. 0.
SYSPRIM_API int CreateDir(char* path);

#ifdef __cplusplus
}
#endif
