#pragma once
// The frame a window has on the screen, title bar included. Qt knows it when the window
// manager publishes its frame sizes; one that does not (twm) still frames the window, and on
// X11 the frame is then read from the window system: the window manager's parent window.
#include <QRect>

class QWidget;

namespace pinwright {

QRect MeasuredFrame(const QWidget& window);

// Whether the window has a frame of its own yet (the window manager has framed it).
bool HasFrame(const QWidget& window, const QRect& frame);

}  // namespace pinwright
