// The library's start and end, behind the exported startup() and cleanup():
// the process-wide reactor, the decompression helper and the one reactor thread.
#pragma once

namespace grabkit {

// 0 when the reactor thread runs; -1 when the service configuration fails (or
// the library was started before); otherwise the thread start's result.
int library_startup();
// Ends the reactor's event loop, waits for its thread and then frees every race
// object: 0, or -1 when the wait fails. Without a start, nothing: 0.
int library_cleanup();

}  // namespace grabkit
