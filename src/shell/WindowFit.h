#pragma once
// What keeps the program legible and reachable: a button shows its picture only where its
// caption still fits beside it, and every window the program places (setup dialog, progress
// dialog, message boxes) is centred over its owner and then kept inside the screen area
// that windows may take.
#include <QFont>
#include <QIcon>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QPushButton;
class QWidget;

namespace pinwright {

// The face the fixed layouts of the main window and the setup dialog were made for (an 8 pt
// dialog font): a small, narrow sans face, one for both, so the program loads one face.
QFont LayoutFont();

// The width picture, gap and caption take when drawn as one block ("&&" shows as one "&").
int ButtonLabelWidth(const QPushButton& button);
// The width the button's frame leaves for that block.
int ButtonContentWidth(const QPushButton& button);
// Gives the button the picture when picture and caption both fit, else the caption alone.
void ShowPictureIfRoom(QPushButton& button, const QIcon& icon);

// The area of the screen the owner stands on that windows may take (without panels and docks).
QRect AvailableArea(const QWidget* owner);

// A frame of the given size centred over the frame `over` (the halves truncated), then moved
// into `area` as far as needed; one larger than the area keeps its top left corner inside.
QPoint CentredAndClamped(const QRect& over, const QSize& frame, const QRect& area);

// The frame a window will have: its own once the window system has framed it; before its
// first showing, that of `like` (its owner, framed the same way), so the first placement
// lands where every later one does.
QSize ExpectedFrameSize(const QWidget& window, const QWidget* like);

// Moves the top-level window centred over `owner`'s frame and inside the owner's screen area.
void PlaceOver(QWidget& window, const QWidget* owner);
// The same for a window shown or about to be shown, at every showing. The window is placed
// with the frame it is expected to get; then, once the window manager has framed it, its frame
// is measured and the window moved until the frame stands centred and inside the area (a
// window manager may take a position for the client's corner, not the frame's): the first
// showing ends where every later one does, title bar on the screen.
void PlaceOverOnceFramed(QWidget& window, const QWidget* owner);

}  // namespace pinwright
