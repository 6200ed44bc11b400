#include "sysprim/SysMisc.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include "sysprim/SysTime.h"

namespace {

// Seeds the C library's generator once, when the library is loaded.
struct RandSeeder {
  RandSeeder() { srand(static_cast<unsigned>(GetTimeSinceStart())); }
} const g_randSeeder;

}  // namespace

extern "C" {

int GetRandNum(void) {
  // A draw of 0 to 32767 whatever RAND_MAX is, scaled in 64 bits: 1 to 99997.
  const int64_t draw = static_cast<int64_t>(rand()) * 32768 / (static_cast<int64_t>(RAND_MAX) + 1);
  return 1 + static_cast<int>(draw * 100000 / 32768);
}

int GetErrorNo(void) { return errno; }

const char* GetOSAdapterVer(void) { return "20090213"; }

const char* GetOSAdapterData(void) { return __DATE__ " " __TIME__; }

}  // extern "C"
