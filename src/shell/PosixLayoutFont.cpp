// The layout face on Linux: the forms were laid out for an 8 pt dialog font at 96 dots per
// inch (11 pixels); a condensed sans face of the same height keeps every caption in its room.
#include "WindowFit.h"

namespace pinwright {

QFont LayoutFont() {
  QFont f(QStringLiteral("DejaVu Sans Condensed"));
  f.setPixelSize(11);
  return f;
}

}  // namespace pinwright
