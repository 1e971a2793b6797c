#pragma once
// The program's own pictures (pictures/*.png, built into the program by Pictures.qrc).
#include <QIcon>

namespace pinwright {

// The picture of that name ("read", "write", "close", ...); a null icon for an unknown name.
QIcon Picture(const char* name);

}  // namespace pinwright
