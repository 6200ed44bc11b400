// Waiting on the GUI thread for the link's queued signals: the event loop is spun
// while polling, with the generous limits of Eventually.h.
#pragma once

#include "Eventually.h"

#include <QCoreApplication>

// Spins the GUI thread's event loop until `done` holds or `timeout` passes.
template <class Predicate>
bool GuiEventually(Predicate done, std::chrono::milliseconds timeout = 15s) {
  return testwait::PollUntil(done, timeout, [] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(2ms);
  });
}

inline void SpinFor(std::chrono::milliseconds time) {
  GuiEventually([] { return false; }, time);
}
