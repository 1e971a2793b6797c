#include "Pictures.h"

#include <QPixmap>
#include <QString>

// The pictures live in a static library: nothing would pull their registration into the
// program, so the first use registers them.
static void RegisterPictures() { Q_INIT_RESOURCE(Pictures); }

namespace pinwright {

QIcon Picture(const char* name) {
  static const bool registered = [] {
    RegisterPictures();
    return true;
  }();
  (void)registered;
  // From the pixmap: an icon made from a file name would first ask the icon engine plugins.
  const QPixmap pixmap(QStringLiteral(":/pictures/") + QLatin1String(name) + QStringLiteral(".png"));
  return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

}  // namespace pinwright
