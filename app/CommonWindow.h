// The version test that chooses fonts and style sheets. The shape and bring-to-front
// routines every window shares are in platform/window/WindowRoutines.h; each window
// also carries the drag pattern (WindowDrag). GUI thread only.
#pragma once

#include <functional>

// True when the system counts as Windows 6.0 or later; chooses fonts and the
// style sheet. The version is queried once per process.
bool IsVistaOrLater();

// For tests: the version query behind IsVistaOrLater (null: the system's), asked
// afresh on the next call.
void SetWindowsVersionQuery(std::function<bool(int* major, int* minor)> query);
