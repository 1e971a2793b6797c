#pragma once
// Keyboard conventions of the desktop that Qt leaves to the program.
class QMainWindow;
class QWidget;

namespace pinwright {

// F10 opens the menu bar at its first menu, as on Windows and most Linux desktops.
void FocusMenuBarOnF10(QMainWindow& window);

// Tab into a group of radio buttons (the auto-exclusive ones of one parent) lands on the
// checked one, not on the first, so that a Space there changes nothing; the arrow keys still
// move within the group. A group with none checked is reached at its first button. Buttons
// added to `root` later are taken in by calling it again.
void TabLandsOnCheckedRadio(QWidget& root);

}  // namespace pinwright
