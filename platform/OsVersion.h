// The system version the program sees, the stand-in for the Windows version query
// that picks fonts and style sheets. This platform answers 6.2 (a system of the
// Vista line or later). QUILLON_OS_VERSION="major.minor" (e.g. "5.1") makes it answer
// that version instead, and any other text there makes the query fail.
#pragma once

namespace quillon {

// True with both numbers filled; false (nothing written) when the query fails.
bool queryOsVersion(int* major, int* minor);

}  // namespace quillon
