/*
 * Keeps a window's drag state between its mouse handlers: Press records the offset and arms, Move
 * repositions while armed, and Release disarms.
 */
#include "app/WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>

void WindowDrag::Press(const QWidget& window, const QWidget& hitArea, const QMouseEvent& event) {
  if (event.button() != Qt::LeftButton) return;
  // The offset is taken on every left press, even outside the hit area, but Move uses it only when
  // the drag is armed.
  offset_ = event.globalPos() - window.frameGeometry().topLeft();
  if (InHitArea(hitArea, event.pos())) dragging_ = true;
}

bool WindowDrag::Move(QWidget& window, const QMouseEvent& event) const {
  if (!(event.buttons() & Qt::LeftButton) || !dragging_) return false;
  window.move(event.globalPos() - offset_);
  return true;
}

bool WindowDrag::InHitArea(const QWidget& hitArea, const QPoint& windowPos) {
  return QRect(QPoint(0, 0), hitArea.size()).contains(windowPos);
}
