/*
 * Keeps a text and a width for each panel and paints the panels from left to right. Painting, hit
 * testing and tooltips all take their geometry from PanelRect, so a tooltip belongs to the panel
 * drawn under the mouse. The setters store a value and request a repaint; an index out of range
 * changes nothing.
 */
#include "StatusPanels.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

#include "QtText.h"

namespace pinwright {

// ---- TStatusPanels ------------------------------------------------------------------

TStatusPanels::TStatusPanels(QWidget* parent) : QWidget(parent) {}

std::string TStatusPanels::PanelText(int i) const {
  return (i >= 0 && i < PanelCount) ? Texts_[i] : std::string();
}

void TStatusPanels::SetPanelText(int i, const std::string& text) {
  if (i < 0 || i >= PanelCount) return;
  Texts_[i] = text;
  update();
}

int TStatusPanels::PanelWidth(int i) const { return (i >= 0 && i < PanelCount) ? Widths_[i] : 0; }

void TStatusPanels::SetPanelWidth(int i, int w) {
  if (i < 0 || i >= PanelCount) return;
  // PanelRect adds up the widths, so a negative one would pull later panels over earlier ones.
  Widths_[i] = std::max(0, w);
  update();
}

int TStatusPanels::PanelAt(const QPoint& point) const {
  for (int i = 0; i < PanelCount; ++i)
    if (PanelRect(i).contains(point)) return i;
  return -1;
}

bool TStatusPanels::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  auto* help = static_cast<QHelpEvent*>(event);
  const int i = PanelAt(help->pos());
  // PanelAt gives -1 off the panels, so the index is tested before Texts_ is read.
  const QString text = i < 0 ? QString() : Q(Texts_[i]).trimmed();
  if (text.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
  } else {
    // The rectangle makes Qt hide the tip once the mouse leaves this panel.
    QToolTip::showText(help->globalPos(), text, this, PanelRect(i));
  }
  return true;
}

QRect TStatusPanels::PanelRect(int i) const {
  int left = 0;
  for (int k = 0; k < i && k < PanelCount; ++k) left += Widths_[k];
  // With widths 40 and 300, panel 1 starts at 40 and is 298 wide; the two pixels left over
  // separate it from panel 2 at 340.
  return QRect(left, 2, PanelWidth(i) - 2, height() - 2);
}

void TStatusPanels::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  for (int i = 0; i < PanelCount; ++i) {
    QRect r = PanelRect(i);
    // A stored width of 2 or less leaves nothing once the gap is taken off.
    if (r.width() <= 0) continue;
    p.setPen(palette().mid().color());
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(palette().light().color());
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(palette().windowText().color());
    QRect t = i == 0 ? r.adjusted(1, 0, -1, 0) : r.adjusted(3, 0, -2, 0);
    QString text = Q(Texts_[i]);
    // Panel 0 ("Status") is centred, the others start at the left; texts never wrap.
    int flags = (i == 0 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine;
    p.drawText(t, flags, p.fontMetrics().elidedText(text, Qt::ElideRight, t.width()));
  }
}

}  // namespace pinwright
