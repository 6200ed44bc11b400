/*
 * Returns the primary screen's available width and height, both 0 through an empty rectangle when
 * Qt has no screen.
 */
#include "platform/window/ScreenArea.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

namespace {

QRect AvailableGeometry() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

int GetScreenAvailWidth() { return AvailableGeometry().width(); }

int GetScreenAvailHeight() { return AvailableGeometry().height(); }
