#include "platform/window/DisplayLoss.h"

#include <QCoreApplication>
#include <QX11Info>

#include <atomic>
#include <cstdlib>
#include <unistd.h>
#include <xcb/xcb.h>

namespace quillon {

namespace {

std::atomic<xcb_connection_t*> watched{nullptr};
std::function<void()> words;

void endIfTheDisplayWent() {
  xcb_connection_t* const connection = watched.exchange(nullptr);
  if (!connection || xcb_connection_has_error(connection) == 0) return;
  words();
  _exit(0);
}

}  // namespace

int execEndingCleanlyOnDisplayLoss(std::function<void()> lastWords) {
  // Registered this late, after the log and Qt are set up: exit() runs atexit
  // handlers and static destructors in the reverse order of their making, so what
  // was made before is still there when the handler runs.
  static const bool registered = std::atexit(&endIfTheDisplayWent) == 0;
  if (registered && QX11Info::isPlatformX11()) {
    words = std::move(lastWords);
    watched = QX11Info::connection();
  }
  const int code = QCoreApplication::exec();
  watched = nullptr;
  words = nullptr;
  return code;
}

}  // namespace quillon
