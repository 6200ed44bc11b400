// Sleeping and clocks.
#pragma once

#include <stdint.h>

#include "SysprimApi.h"

#ifdef __cplusplus
extern "C" {
#endif

// Suspends the calling thread for `milliseconds` (none when not positive).
// A cancellation point.
SYSPRIM_API void SleepX(int milliseconds);
// Microseconds on the monotonic clock; only differences have a meaning.
SYSPRIM_API int64_t GetTime(void);
// Milliseconds since the system started (time in suspend included), wrapping at
// 2^32 like a 32-bit tick count.
SYSPRIM_API int GetTimeSinceStart(void);
// Writes the local time as "YY-MM-DD hh:mm:ss:mmm" (year less 2000) into `text`,
// which holds 64 bytes; 0.
SYSPRIM_API int GetTimeStr(char* text);

#ifdef __cplusplus
}
#endif
