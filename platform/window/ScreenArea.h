// The work area of the default screen: the screen without its panels and task bars.
// GUI thread only.
#pragma once

// The available width and height of the default screen, 0 without a screen. They
// serve as the x of the work area's right edge and the y of its bottom edge; the
// area's own top-left corner is not part of them.
int GetScreenAvailWidth();
int GetScreenAvailHeight();
