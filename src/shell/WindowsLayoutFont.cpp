// The layout face on Windows: "MS Sans Serif" 8 pt, the face the forms were laid out for.
// Windows has it as a bitmap face with an 8-pt size. Where the system offers it only in
// larger sizes (Wine's stand-in starts at 10 pt), the captions would not fit their rooms:
// Tahoma 8 pt then, the dialog face of Windows itself ("MS Shell Dlg").
#include <QFontInfo>

#include "WindowFit.h"

namespace pinwright {

QFont LayoutFont() {
  static const QFont face = [] {
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(8);
    const QFontInfo got(f);
    // 8 pt at 96 dots per inch is 11 pixels.
    if (got.family() == f.family() && got.pixelSize() > 0 && got.pixelSize() <= 11) return f;
    QFont dialog(QStringLiteral("Tahoma"));
    dialog.setPointSize(8);
    return dialog;
  }();
  return face;
}

}  // namespace pinwright
