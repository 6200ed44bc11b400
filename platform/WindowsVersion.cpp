/*
 * Reports Windows 6.1 through the out-parameters and always succeeds.
 */
#include "platform/WindowsVersion.h"

namespace quillon {

bool queryWindowsVersion(int* major, int* minor) {
  *major = 6;
  *minor = 1;
  return true;
}

}  // namespace quillon
