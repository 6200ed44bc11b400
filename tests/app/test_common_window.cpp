/*
 * Feeds WindowDrag hand-built mouse events on a frameless window whose child strip is the hit
 * area. A drag starts only on a left press inside that strip. Each later move with the left button
 * held then shifts the window by exactly the cursor's travel since the press.
 */
#include "app/WindowDrag.h"

#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include "WaitUntil.h"

#include <gtest/gtest.h>

namespace {

// A frameless 400 by 300 window whose hit area is its top band, 400 by 40.
class WindowDragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setGeometry(100, 100, 400, 300);
    hitArea.setGeometry(0, 0, 400, 40);
    window.show();
    // Every expected position in the tests is an offset from this top-left, read after the window
    // is shown.
    start = window.frameGeometry().topLeft();
  }

  void Press(Qt::MouseButton button, QPoint pos) {
    const QMouseEvent event(QEvent::MouseButtonPress, pos, window.mapToGlobal(pos), button, button, Qt::NoModifier);
    drag.Press(window, hitArea, event);
  }

  // Moves the cursor by `delta` from a press at `pressPos`; answers what Move answered.
  bool MoveBy(QPoint pressPos, QPoint delta, Qt::MouseButtons held) {
    // The global point is built from the starting corner rather than from mapToGlobal, so it stays
    // the press point plus the delta even if the window has already moved.
    const QPoint global = start + pressPos + delta;
    const QMouseEvent event(QEvent::MouseMove, pressPos + delta, global, Qt::NoButton, held, Qt::NoModifier);
    return drag.Move(window, event);
  }

  bool WindowAt(QPoint topLeft) {
    // A moved window may report its new position only after the call returns, so the check polls
    // for it.
    return WaitUntil([&] { return window.frameGeometry().topLeft() == topLeft; });
  }

  QWidget window;
  QWidget hitArea{&window};
  WindowDrag drag;
  QPoint start;
};

TEST_F(WindowDragTest, LeftPressInsideTheHitAreaDragsTheWindow) {
  Press(Qt::LeftButton, QPoint(10, 10));
  EXPECT_TRUE(MoveBy(QPoint(10, 10), QPoint(30, 20), Qt::LeftButton));
  EXPECT_TRUE(WindowAt(start + QPoint(30, 20)));
}

TEST_F(WindowDragTest, NoDragOutsideTheHitAreaWithoutTheLeftButtonOrAfterRelease) {
  struct Case {
    const char* name;
    Qt::MouseButton pressed;
    QPoint pressPos;
    Qt::MouseButtons held;
    bool releaseFirst;
  };
  const Case cases[] = {
      {"press below the hit area", Qt::LeftButton, QPoint(10, 100), Qt::LeftButton, false},
      {"right press", Qt::RightButton, QPoint(10, 10), Qt::LeftButton, false},
      {"move without the left button", Qt::LeftButton, QPoint(10, 10), Qt::RightButton, false},
      {"move after release", Qt::LeftButton, QPoint(10, 10), Qt::LeftButton, true},
  };
  for (const Case& c : cases) {
    // Each case starts from a new WindowDrag, so a press kept by an earlier case cannot carry over
    // into this one.
    WindowDrag fresh;
    drag = fresh;
    Press(c.pressed, c.pressPos);
    if (c.releaseFirst) drag.Release();
    EXPECT_FALSE(MoveBy(c.pressPos, QPoint(30, 20), c.held)) << c.name;
    // Events are processed before the position is read, so a move that was wrongly requested would
    // have shown up.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.frameGeometry().topLeft(), start) << c.name;
  }
}

// A right press at another point must not replace the offset taken at the left press. The window
// must move by exactly 5,7, the travel from the first press.
TEST_F(WindowDragTest, OtherButtonsKeepTheLeftPressOffset) {
  Press(Qt::LeftButton, QPoint(10, 10));
  Press(Qt::RightButton, QPoint(200, 30));
  EXPECT_TRUE(MoveBy(QPoint(10, 10), QPoint(5, 7), Qt::LeftButton));
  EXPECT_TRUE(WindowAt(start + QPoint(5, 7)));
}

}  // namespace
