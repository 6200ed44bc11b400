#include "platform/window/WindowRoutines.h"

#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// How far row `y` of a w by h rectangle is cut in at each side by corner radius r.
int RowInset(int y, int h, double r) {
  const int fromEdge = std::min(y, h - 1 - y);
  const double dy = r - (fromEdge + 0.5);
  if (dy <= 0) return 0;
  return std::max(0, static_cast<int>(std::ceil(r - std::sqrt(r * r - dy * dy) - 0.5)));
}

}  // namespace

QRegion RoundRegion(const QSize& size, int cornerSize) {
  const int w = size.width();
  const int h = size.height();
  if (w <= 0 || h <= 0) return QRegion();
  const double r = std::max(0, std::min({cornerSize, w, h})) / 2.0;
  // Rows with the same inset make one band.
  QRegion region;
  for (int top = 0; top < h;) {
    const int inset = RowInset(top, h, r);
    int bottom = top + 1;
    while (bottom < h && RowInset(bottom, h, r) == inset) ++bottom;
    if (2 * inset < w) region += QRect(inset, top, w - 2 * inset, bottom - top);
    top = bottom;
  }
  return region;
}

void SetRoundRegion(QWidget* widget, int cornerSize) {
  if (!widget || cornerSize <= 0) return;
  widget->setMask(RoundRegion(widget->size(), cornerSize));
}

void SwitchToWindow(QWidget* window) {
  if (!window) return;
  window->showNormal();
  window->raise();
  window->activateWindow();
}

void BringWindowToForeground(QWidget* window) {
  if (!window) return;
  SwitchToWindow(window);
  window->setFocus();
}
