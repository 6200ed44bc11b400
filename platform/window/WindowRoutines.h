// What every window of the program needs from the window system: the rounded window
// shape and bringing a window to the front. GUI thread only.
#pragma once

class QRegion;
class QSize;
class QWidget;

// The rectangle (0, 0, size) with each corner cut along a cornerSize by cornerSize
// ellipse (a pixel stays when its centre lies inside). The corner ellipse shrinks to
// the smaller side when that is shorter. Empty for an empty size.
QRegion RoundRegion(const QSize& size, int cornerSize);

// Shapes `widget` to RoundRegion of its current size. Nothing for a null widget or
// a corner size of 0 or less. A window that changes size calls it again on resize.
void SetRoundRegion(QWidget* widget, int cornerSize);

// Brings `window` to the front above other programs' windows: back to its normal
// size when minimised, shown, raised and activated. Nothing for null. A hidden
// window is shown, so a window that must stay hidden only raise()s.
void SwitchToWindow(QWidget* window);

// SwitchToWindow, then gives the window the keyboard focus. Nothing for null.
void BringWindowToForeground(QWidget* window);
