/*
 * Builds the light-yellow text line, the file box made from such a line plus a tool button, and
 * the client area with its font. The file box does nothing on a click until SetAction gives it an
 * action; from then on the button's click and a left click on the line, caught by an event filter,
 * both trigger that action. A flag records whether the line holds a real text or just the action's
 * caption, so that readers of the box do not mistake the caption for a file name.
 */
#include "MainFields.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "QtText.h"
#include "WindowFit.h"

namespace pinwright {

// ---- TYellowField ---------------------------------------------------------------------

TYellowField::TYellowField(QWidget* parent, bool bold) : QLineEdit(parent) {
  setFrame(false);
  QPalette pal = palette();
  // The disabled group is set as well, because the title fields are disabled and would otherwise
  // turn grey.
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(g, QPalette::Base, QColor(255, 248, 179));
    pal.setColor(g, QPalette::Text, Qt::black);
  }
  setPalette(pal);
  // One pixel smaller than the window's text: in bold, "1  Program Memory" fits the title.
  QFont f = LayoutFont();
  f.setPixelSize(10);
  f.setBold(bold);
  setFont(f);
  // Inside the border of 1, a left padding of 2.
  setTextMargins(3, 1, 1, 1);
}

void TYellowField::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  QPainter p(this);
  p.setPen(QColor(128, 128, 128));
  // A one-pixel outline reaches one pixel past the rectangle's width and height, so without the -1
  // the right and bottom edges would be cut off.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- TFileBox -----------------------------------------------------------------------

TFileBox::TFileBox(QWidget* parent) : QWidget(parent), Edit(this, false), Button(this) {
  Edit.setReadOnly(true);
  Edit.setFocusPolicy(Qt::NoFocus);  // not in the tab order
  Edit.setCursor(Qt::PointingHandCursor);
  Edit.installEventFilter(this);
  Button.setFocusPolicy(Qt::NoFocus);
  Button.setIconSize(QSize(16, 16));
  resize(330, 21);
}

// The action must not be null. Call this once per box: a second call adds a connection and leaves
// the first in place.
void TFileBox::SetAction(QAction* action) {
  Action_ = action;
  Button.setIcon(action->icon());
  Button.setToolTip(action->text());
  connect(&Button, &QToolButton::clicked, action, [action] { action->trigger(); });
  if (!HasText_) Edit.setText(action->text());
}

std::string TFileBox::Text() const { return HasText_ ? Edit.text().toStdString() : std::string(); }

void TFileBox::SetText(const std::string& text) {
  // Stays set even for an empty text, so a cleared box shows a blank line and not the caption
  // again.
  HasText_ = true;
  Edit.setText(Q(text));
  Edit.setCursorPosition(0);
}

void TFileBox::SetPath(const std::string& fileName) { Edit.setToolTip(Q(fileName)); }

void TFileBox::resizeEvent(QResizeEvent*) {
  const int b = 23;
  // At a width of 346 the line gets 323 and the button the last 23; below 23 the line shrinks to
  // nothing.
  Edit.setGeometry(0, 0, std::max(0, width() - b), height());
  Button.setGeometry(std::max(0, width() - b), 0, b, height());
}

bool TFileBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &Edit && event->type() == QEvent::MouseButtonRelease && Action_ != nullptr &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Action_->trigger();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// ---- TClientArea --------------------------------------------------------------------

TClientArea::TClientArea(QWidget* parent) : QWidget(parent) { setFont(LayoutFont()); }

}  // namespace pinwright
