#pragma once
// The program's own pictures (pictures/*.png, built into the program by Pictures.qrc).
#include <QIcon>
#include <QStringList>

namespace pinwright {

// The picture of that name ("read", "write", "close", ...); a null icon for an unknown name.
QIcon Picture(const char* name);

// One picture in the sizes of these PNG files of the resources, each decoded when first drawn;
// files that are missing or no PNG are left out (a null icon if none is left).
QIcon PictureFiles(const QStringList& paths);

}  // namespace pinwright
