// Random numbers, the last error and the library's version.
#pragma once

#include "SysprimApi.h"

#ifdef __cplusplus
extern "C" {
#endif

// A pseudo-random number from 1 to 99997, from the C library's generator, which
// the library seeds once when it is loaded.
SYSPRIM_API int GetRandNum(void);
// The calling thread's last system error code (errno).
SYSPRIM_API int GetErrorNo(void);
// "20090213".
SYSPRIM_API const char* GetOSAdapterVer(void);
// When the library was built, "Mmm dd yyyy hh:mm:ss" (day padded with a blank).
SYSPRIM_API const char* GetOSAdapterData(void);

#ifdef __cplusplus
}
#endif
