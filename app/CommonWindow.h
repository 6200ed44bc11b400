// Behaviour every window of the program shares: the rounded window shape, bringing
// a window to the front, and the version test that chooses fonts and style sheets.
// GUI thread only. (Each window also carries the drag pattern, WindowDrag.)
#pragma once

#include <functional>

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
// size when minimised, shown, raised and activated. Nothing for null.
void SwitchToWindow(QWidget* window);

// SwitchToWindow, then gives the window the keyboard focus. Nothing for null.
void BringWindowToForeground(QWidget* window);

// True when the system counts as Windows 6.0 or later; chooses fonts and the
// style sheet. The version is queried once per process.
bool IsVistaOrLater();

// For tests: the version query behind IsVistaOrLater (null: the system's), asked
// afresh on the next call.
void SetWindowsVersionQuery(std::function<bool(int* major, int* minor)> query);
