#include "app/CommonWindow.h"
#include "app/WindowDrag.h"

#include <QMouseEvent>
#include <QRegion>
#include <QTest>
#include <QWidget>

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// A pixel belongs to the rounded rectangle when its centre lies inside.
bool CentreInsideRoundRect(int x, int y, int w, int h, int cornerSize) {
  const double r = std::min({cornerSize, w, h}) / 2.0;
  const double px = x + 0.5, py = y + 0.5;
  const double cx = std::clamp(px, r, w - r), cy = std::clamp(py, r, h - r);
  return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r;
}

TEST(RoundRegion, MatchesTheRoundedRectanglePixelByPixel) {
  const QSize sizes[] = {{1, 1}, {5, 3}, {20, 20}, {101, 50}, {1010, 590}};
  for (const QSize& size : sizes) {
    for (int corner : {1, 6, 7, 20, 500}) {
      const QRegion region = RoundRegion(size, corner);
      ASSERT_LE(region.boundingRect().width(), size.width());
      int mismatches = 0;
      for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
          if (region.contains(QPoint(x, y)) != CentreInsideRoundRect(x, y, size.width(), size.height(), corner)) {
            ++mismatches;
          }
        }
      }
      EXPECT_EQ(mismatches, 0) << size.width() << "x" << size.height() << " corner " << corner;
    }
  }
}

TEST(RoundRegion, CornerSixCutsTheCornerPixelsOnly) {
  const QRegion region = RoundRegion(QSize(1010, 590), 6);
  EXPECT_EQ(region.boundingRect(), QRect(0, 0, 1010, 590));
  for (const QPoint& corner : {QPoint(0, 0), QPoint(1009, 0), QPoint(0, 589), QPoint(1009, 589)}) {
    EXPECT_FALSE(region.contains(corner)) << corner.x() << "," << corner.y();
  }
  for (const QPoint& inside : {QPoint(1, 0), QPoint(0, 1), QPoint(1008, 589), QPoint(505, 295)}) {
    EXPECT_TRUE(region.contains(inside)) << inside.x() << "," << inside.y();
  }
  EXPECT_TRUE(RoundRegion(QSize(0, 10), 6).isEmpty());
}

TEST(SetRoundRegion, ShapesTheWidgetUnlessNothingToDo) {
  QWidget widget;
  widget.resize(300, 200);
  SetRoundRegion(nullptr, 6);
  SetRoundRegion(&widget, 0);
  SetRoundRegion(&widget, -6);
  EXPECT_TRUE(widget.mask().isEmpty());

  SetRoundRegion(&widget, 6);
  EXPECT_EQ(widget.mask(), RoundRegion(QSize(300, 200), 6));
}

TEST(SwitchToWindow, BringsAHiddenOrMinimisedWindowBackActive) {
  SwitchToWindow(nullptr);
  QWidget window;
  window.setGeometry(50, 60, 300, 200);
  SwitchToWindow(&window);
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(WaitUntil([&] { return window.isActiveWindow(); }));

  window.showMinimized();
  ASSERT_TRUE(WaitUntil([&] { return window.isMinimized(); }));
  SwitchToWindow(&window);
  EXPECT_FALSE(window.isMinimized());
  EXPECT_EQ(window.geometry(), QRect(50, 60, 300, 200));
}

// A frameless 400 by 300 window whose hit area is its top band, 400 by 40.
class WindowDragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setGeometry(100, 100, 400, 300);
    hitArea.setGeometry(0, 0, 400, 40);
    window.show();
    start = window.frameGeometry().topLeft();
  }

  void Press(Qt::MouseButton button, QPoint pos) {
    const QMouseEvent event(QEvent::MouseButtonPress, pos, window.mapToGlobal(pos), button, button, Qt::NoModifier);
    drag.Press(window, hitArea, event);
  }

  // Moves the cursor by `delta` from a press at `pressPos`; answers what Move answered.
  bool MoveBy(QPoint pressPos, QPoint delta, Qt::MouseButtons held) {
    const QPoint global = start + pressPos + delta;
    const QMouseEvent event(QEvent::MouseMove, pressPos + delta, global, Qt::NoButton, held, Qt::NoModifier);
    return drag.Move(window, event);
  }

  bool WindowAt(QPoint topLeft) {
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
    WindowDrag fresh;
    drag = fresh;
    Press(c.pressed, c.pressPos);
    if (c.releaseFirst) drag.Release();
    EXPECT_FALSE(MoveBy(c.pressPos, QPoint(30, 20), c.held)) << c.name;
    QCoreApplication::processEvents();
    EXPECT_EQ(window.frameGeometry().topLeft(), start) << c.name;
  }
}

TEST_F(WindowDragTest, OtherButtonsKeepTheLeftPressOffset) {
  Press(Qt::LeftButton, QPoint(10, 10));
  Press(Qt::RightButton, QPoint(200, 30));
  EXPECT_TRUE(MoveBy(QPoint(10, 10), QPoint(5, 7), Qt::LeftButton));
  EXPECT_TRUE(WindowAt(start + QPoint(5, 7)));
}

}  // namespace
