// The stand-in for GetVersionEx: the Windows version this system counts as, 6.1,
// which every version test of the program reads as Vista or later.
#pragma once

namespace quillon {

// Fills the major and minor version; true on success (always here).
bool queryWindowsVersion(int* major, int* minor);

}  // namespace quillon
