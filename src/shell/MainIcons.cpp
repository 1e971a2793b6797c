// The program's icon and the pictures of the main window's actions.
#include "MainUnit.h"

#include <QCoreApplication>

#include <map>

#include "Pictures.h"

namespace pinwright {

static QIcon ProgramIconUpTo(int largest) {
  QStringList files;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    if (size <= largest) files.push_back(QStringLiteral(":/icons/%1x%1/apps/pinwright.png").arg(size));
  }
  return PictureFiles(files);
}

QIcon ProgramIcon() { return ProgramIconUpTo(256); }

// A window hands every size of its icon to the window system as it is created; the large
// ones (a quarter of a megabyte at 256) would hold up its first showing, and the desktop
// takes those from the installed icons of the desktop entry. One icon serves the application
// and every window, so that each size is decoded once; it is let go with the application,
// before the pixmaps' platform is gone.
QIcon WindowIcon() {
  static QIcon icon;
  if (icon.isNull()) {
    icon = ProgramIconUpTo(64);
    qAddPostRoutine([] { icon = QIcon(); });
  }
  return icon;
}

QIcon TMainFRM::ImageIcon(int ImageIndex) {
  // The program's own pictures, built into it: the window looks the same on every desktop,
  // and no icon theme is searched at start-up. Made once each, and let go with the
  // application, before the pixmaps' platform is gone.
  static std::map<int, QIcon> made;
  static bool cleanup = [] {
    qAddPostRoutine([] { made.clear(); });
    return true;
  }();
  (void)cleanup;
  auto it = made.find(ImageIndex);
  if (it != made.end()) return it->second;
  const char* name = nullptr;
  switch (ImageIndex) {
    case 2: name = "about"; break;
    case 18: name = "expert"; break;
    case 27: name = "load"; break;          // load a file
    case 28: name = "clear"; break;         // clear a pane
    case 29: name = "save"; break;          // save a file
    case 30: name = "exit"; break;
    case 32: name = "setup"; break;
    case 33: name = "read"; break;          // read from the chip
    case 34: name = "write"; break;         // write to the chip
    case 35: name = "verify"; break;
    case 36: name = "reset"; break;         // chip reset
    case 37: name = "erase"; break;         // chip erase
    case 38: name = "calibrate"; break;
    case 39: name = "chip"; break;          // program memory
    case 40: name = "program-all"; break;   // erase and program all
    default: break;
  }
  return made[ImageIndex] = name != nullptr ? Picture(name) : QIcon();
}

}  // namespace pinwright
