// The codes that sysprim's semaphores, mutexes and pipes answer beside 0: this
// system's error numbers where the Windows original answered its own.
#pragma once

#include <errno.h>

namespace ORVIK2 {

enum SYSPRIM_CODES {
  SYSPRIM_ALREADY_EXISTS = EEXIST,  // Create opened an object of that name
  SYSPRIM_WAIT_TIMEOUT = ETIMEDOUT,  // a wait ran out; a lock is held by another
  SYSPRIM_NOT_TAKEN = EAGAIN,       // CSemaphore::TryWait found no unit (11)
  SYSPRIM_NOT_ADDED = ERANGE,       // CSemaphore::Post was refused (34)
};

static_assert(SYSPRIM_NOT_TAKEN == 11 && SYSPRIM_NOT_ADDED == 34, "TryWait and Post answer 11 and 34");

}  // namespace ORVIK2
