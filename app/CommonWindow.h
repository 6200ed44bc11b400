// Behaviour every window of the program shares.
#pragma once

// True when the system counts as Windows 6.0 or later; chooses fonts and the
// style sheet. The version is queried once per process. GUI thread.
bool IsVistaOrLater();
