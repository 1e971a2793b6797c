// The layout face on Windows: the face the forms were laid out for, which Windows has.
#include "WindowFit.h"

namespace pinwright {

QFont LayoutFont() {
  QFont f(QStringLiteral("MS Sans Serif"));
  f.setPointSize(8);
  return f;
}

}  // namespace pinwright
