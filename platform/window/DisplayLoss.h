// The end of the program when its X connection breaks: Qt's X11 platform then calls
// exit(1) from inside the event loop, so the program would end with status 1,
// nothing torn down and no line saying why. Here such an exit() runs the program's
// last words first and then ends the process at once. Only when a fresh connection
// to the same display fails too has the desktop gone (the session ended, the server
// died): the process then ends with status 0. While the display still takes
// connections, the program's own connection failed (a descriptor closed by mistake,
// xcb giving up on a request or on memory): that is a failure, status 1. Only an
// exit() while the loop runs with the X connection broken is taken: any other
// exit() keeps its status, and a fatal signal is no exit() (the crash dump is
// written as before).
#pragma once

#include <functional>

namespace quillon {

enum class DisplayEnd {
  DesktopGone,       // the display takes no connection any more: ends with status 0
  ConnectionBroken,  // the display is still there: ends with status 1
};

// The last words: how the connection ended, and xcb's error code of the broken
// connection (XCB_CONN_ERROR and the like).
using DisplayLossWords = std::function<void(DisplayEnd end, int xcbError)>;

// QCoreApplication::exec(), its code returned. Should the X connection break while
// it runs, `lastWords` runs in the exit(), on the thread that called it (Qt's GUI
// thread) with no window usable, and the process then ends at once (_exit, status
// 0 or 1 by DisplayEnd): no static destructors run, so `lastWords` closes what must
// be closed. Off the X11 platform only exec().
int execEndingCleanlyOnDisplayLoss(DisplayLossWords lastWords);

}  // namespace quillon
