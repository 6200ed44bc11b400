// The version test that chooses fonts and style sheets. The shape and bring-to-front
// routines every window shares are in platform/window/WindowRoutines.h; each window
// also carries the drag pattern (WindowDrag). GUI thread only.
#pragma once

// True when the system counts as Windows 6.0 or later; chooses fonts and the
// style sheet. The version is queried once per process.
bool IsVistaOrLater();
