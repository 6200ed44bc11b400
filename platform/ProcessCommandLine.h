// The stand-in for GetCommandLineW: the process's arguments as it was started
// (program first), from /proc/self/cmdline, so arguments that Qt takes for itself
// are still there.
#pragma once

#include <string>

namespace quillon {

// The arguments joined by single spaces, read as UTF-8 (a byte that is not UTF-8
// becomes U+FFFD). Empty when the arguments cannot be read.
std::wstring processCommandLine();

}  // namespace quillon
