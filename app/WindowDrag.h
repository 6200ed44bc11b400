// The drag pattern of the program's frameless windows: a left press inside the hit
// area arms a drag, moves with the left button held carry the window along, any
// release ends it. Each window keeps one and calls it from its mouse handlers.
#pragma once

#include <QPoint>

class QMouseEvent;
class QWidget;

class WindowDrag {
 public:
  // Left button only (any other press changes nothing): keeps the press offset, the
  // global position minus the window frame's top-left corner, and arms the drag when
  // the press (window coordinates) lies inside hitArea's client rectangle taken at the
  // origin. The caller accepts the event either way.
  void Press(const QWidget& window, const QWidget& hitArea, const QMouseEvent& event);

  // When armed and the left button is held: moves `window` so that the press offset
  // stays under the cursor and answers true (the caller accepts the event).
  bool Move(QWidget& window, const QMouseEvent& event) const;

  void Release() { dragging_ = false; }

  // Whether `windowPos` lies inside hitArea's client rectangle taken at the origin.
  static bool InHitArea(const QWidget& hitArea, const QPoint& windowPos);

 private:
  bool dragging_ = false;
  QPoint offset_;
};
