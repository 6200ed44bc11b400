// The end of the program when its X server goes (the desktop session ended, the
// server died): Qt's X11 platform then calls exit(1) from inside the event loop, so
// the program would end with status 1, nothing torn down and no line saying why.
// Here such an exit() ends the process with status 0 after the program's last
// words. Only an exit() while the loop runs with the X connection broken is taken:
// any other exit() keeps its status, and a fatal signal is no exit() (the crash
// dump is written as before).
#pragma once

#include <functional>

namespace quillon {

// QCoreApplication::exec(), its code returned. Should the X connection break while
// it runs, `lastWords` runs in the exit(), on the thread that called it (Qt's GUI
// thread) with no window usable, and the process then ends at once (_exit(0)): no
// static destructors run, so `lastWords` closes what must be closed. Off the X11
// platform only exec().
int execEndingCleanlyOnDisplayLoss(std::function<void()> lastWords);

}  // namespace quillon
