// Started by the display-loss tests: shows a window titled "DisplayLossProbe" and
// runs its loop through execEndingCleanlyOnDisplayLoss, printing "in the loop" once
// it runs (the window may be on screen before), and whose last words print
// "last words: <how it ended>, xcb error <code>" on standard output. With the
// argument "exit" it calls exit(3) from the loop, with its X server still there;
// with "shutdown" it shuts its own X socket down from the loop, as a descriptor
// closed by mistake would.
#include "platform/window/DisplayLoss.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QX11Info>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <xcb/xcb.h>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("DisplayLossProbe"));
  window.resize(320, 200);
  window.show();
  const char* const mode = argc > 1 ? argv[1] : "";
  QTimer::singleShot(0, [] {
    std::printf("in the loop\n");
    std::fflush(stdout);
  });
  if (std::strcmp(mode, "exit") == 0) QTimer::singleShot(0, [] { std::exit(3); });
  if (std::strcmp(mode, "shutdown") == 0) {
    QTimer::singleShot(0, [] { ::shutdown(xcb_get_file_descriptor(QX11Info::connection()), SHUT_RDWR); });
  }
  return quillon::execEndingCleanlyOnDisplayLoss([](quillon::DisplayEnd end, int xcbError) {
    std::printf("last words: %s, xcb error %d\n",
                end == quillon::DisplayEnd::DesktopGone ? "desktop gone" : "connection broken", xcbError);
    std::fflush(stdout);
  });
}
