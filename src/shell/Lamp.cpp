#include "Lamp.h"

#include <QPainter>
#include <QRadialGradient>

namespace pinwright {

TLamp::TLamp(QColor onColor, QWidget* parent) : QWidget(parent), OnColor_(onColor) {
  setFixedSize(13, 13);
}

void TLamp::SetState(bool on) {
  if (On_ == on) return;
  On_ = on;
  update();
}

void TLamp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QRectF r(1.0, 1.0, width() - 2.0, height() - 2.0);
  // Lit: the full colour with a highlight; dark: the same hue, dimmed.
  QColor base = On_ ? OnColor_ : OnColor_.darker(350);
  QRadialGradient g(r.center() - QPointF(r.width() / 5, r.height() / 5), r.width() / 1.6);
  g.setColorAt(0.0, On_ ? base.lighter(170) : base.lighter(130));
  g.setColorAt(1.0, base);
  p.setBrush(g);
  p.setPen(QPen(QColor(64, 64, 64), 1.0));
  p.drawEllipse(r);
}

}  // namespace pinwright
