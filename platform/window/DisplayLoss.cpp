#include "platform/window/DisplayLoss.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QX11Info>

#include <atomic>
#include <cstdlib>
#include <unistd.h>
#include <xcb/xcb.h>

#include <X11/Xlib.h>  // last: its macros clash with Qt's names

namespace quillon {

namespace {

std::atomic<xcb_connection_t*> watched{nullptr};
DisplayLossWords words;
QByteArray displayName;  // the display the program's connection went to

// The name Qt connected with (its -display option or DISPLAY).
QByteArray nameOfTheDisplay() {
  Display* const display = QX11Info::display();
  if (display && DisplayString(display)) return QByteArray(DisplayString(display));
  return qgetenv("DISPLAY");
}

// Whether the display still takes a new connection.
bool displayAnswers() {
  xcb_connection_t* const fresh = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), nullptr);
  const bool answers = xcb_connection_has_error(fresh) == 0;
  xcb_disconnect(fresh);
  return answers;
}

void endIfTheDisplayWent() {
  xcb_connection_t* const connection = watched.exchange(nullptr);
  if (!connection) return;
  const int error = xcb_connection_has_error(connection);
  if (error == 0) return;
  const DisplayEnd end = displayAnswers() ? DisplayEnd::ConnectionBroken : DisplayEnd::DesktopGone;
  words(end, error);
  _exit(end == DisplayEnd::DesktopGone ? 0 : 1);
}

}  // namespace

int execEndingCleanlyOnDisplayLoss(DisplayLossWords lastWords) {
  // Registered this late, after the log and Qt are set up: exit() runs atexit
  // handlers and static destructors in the reverse order of their making, so what
  // was made before is still there when the handler runs.
  static const bool registered = std::atexit(&endIfTheDisplayWent) == 0;
  if (registered && QX11Info::isPlatformX11()) {
    words = std::move(lastWords);
    displayName = nameOfTheDisplay();
    watched = QX11Info::connection();
  }
  const int code = QCoreApplication::exec();
  watched = nullptr;
  words = nullptr;
  return code;
}

}  // namespace quillon
