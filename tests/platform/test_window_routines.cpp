/*
 * Tests the window helpers. RoundRegion must give exactly the pixels whose centres lie in a
 * rectangle with rounded corners. SetRoundRegion applies that region as a widget mask, but only
 * for a real widget and a positive corner size. SwitchToWindow must show, restore and activate a
 * window without changing its geometry.
 */
#include "platform/window/WindowRoutines.h"

#include <QRegion>
#include <QWidget>

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// A pixel belongs to the rounded rectangle when its centre lies inside.
bool CentreInsideRoundRect(int x, int y, int w, int h, int cornerSize) {
  // The corner size is a diameter capped by the shorter side, so the radius is at most half of it;
  // for example, 20x20 with corner 500 gives r = 10, a full circle.
  const double r = std::min({cornerSize, w, h}) / 2.0;
  const double px = x + 0.5, py = y + 0.5;
  // Clamping the centre into the rectangle inset by r finds the nearest arc centre. Along the
  // straight edges the offset is zero, so the pixel counts as inside.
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

// With corner 6, r = 3. Pixel (0,0) has its centre at (0.5,0.5), and its squared distance to (3,3)
// is 12.5 > 9, so it is cut. Pixel (1,0) gives 2.25 + 6.25 = 8.5 ≤ 9, so it stays.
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
  // A null widget, and a corner size of zero or less, must leave the mask unset.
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
  // Activation goes through the window system, so the check polls instead of reading once.
  EXPECT_TRUE(WaitUntil([&] { return window.isActiveWindow(); }));

  window.showMinimized();
  ASSERT_TRUE(WaitUntil([&] { return window.isMinimized(); }));
  SwitchToWindow(&window);
  EXPECT_FALSE(window.isMinimized());
  EXPECT_EQ(window.geometry(), QRect(50, 60, 300, 200));
}

}  // namespace
