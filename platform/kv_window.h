// The window system's side of a top-level window.
#pragma once

#include <QRgb>
#include <QWindow>

namespace kvplatform {

// What the window system itself shows in the parts of `window` that the
// program has not painted yet: an area another window (a bar, a bubble, a
// pop-up) has just uncovered, or the new part after a resize. Qt leaves it
// unset, and then X keeps whatever the screen showed there, such as the
// uncovering window's own pixels, until the program repaints. Only under
// X11; elsewhere nothing to do.
void setWindowBackground(QWindow* window, QRgb colour);

}  // namespace kvplatform
