#include "WindowFit.h"

#include "WindowFrame.h"

#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace pinwright {

int ButtonLabelWidth(const QPushButton& button) {
  QString text = button.text();
  text.replace(QStringLiteral("&&"), QStringLiteral("&"));
  int w = button.fontMetrics().horizontalAdvance(text);
  // The style draws the picture at its own width, which a narrow one keeps below the icon size.
  if (!button.icon().isNull()) w += button.icon().actualSize(button.iconSize()).width() + 4;
  return w;
}

int ButtonContentWidth(const QPushButton& button) {
  QStyleOptionButton opt;
  opt.initFrom(&button);
  opt.rect = QRect(QPoint(0, 0), button.size());
  opt.features = button.autoDefault() ? QStyleOptionButton::AutoDefaultButton : QStyleOptionButton::None;
  return button.style()->subElementRect(QStyle::SE_PushButtonContents, &opt, &button).width();
}

void ShowPictureIfRoom(QPushButton& button, const QIcon& icon) {
  button.setIcon(icon);
  if (ButtonLabelWidth(button) > ButtonContentWidth(button)) button.setIcon(QIcon());
}

QRect AvailableArea(const QWidget* owner) {
  QScreen* screen = owner != nullptr ? owner->screen() : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16);
}

QPoint CentredAndClamped(const QRect& over, const QSize& frame, const QRect& area) {
  int x = (over.width() - frame.width()) / 2 + over.left();
  int y = (over.height() - frame.height()) / 2 + over.top();
  x = std::max(area.left(), std::min(x, area.left() + area.width() - frame.width()));
  y = std::max(area.top(), std::min(y, area.top() + area.height() - frame.height()));
  return {x, y};
}

QSize ExpectedFrameSize(const QWidget& window, const QWidget* like) {
  const QSize own = MeasuredFrame(window).size();
  if (own != window.size() || like == nullptr) return own;
  const QWidget* other = like->window();
  const QSize extra = MeasuredFrame(*other).size() - other->size();
  return window.size() + extra;
}

namespace {

// Where the frame is to stand: centred over the owner's frame, inside its screen area.
QPoint FrameTarget(const QWidget& window, const QWidget* main) {
  return CentredAndClamped(MeasuredFrame(*main), ExpectedFrameSize(window, main), AvailableArea(main));
}

// The position last passed to move(): a window manager may take it for the frame's corner or
// for the client's, so the frame is measured and the request corrected by what it is off.
const char* const kRequested = "pinwrightRequestedPos";

bool Framed(const QWidget& w) { return HasFrame(w, MeasuredFrame(w)); }

}  // namespace

void PlaceOver(QWidget& window, const QWidget* owner) {
  if (owner == nullptr) return;
  const QPoint target = FrameTarget(window, owner->window());
  window.move(target);
  window.setProperty(kRequested, target);
}

void PlaceOverOnceFramed(QWidget& window, const QWidget* owner) {
  PlaceOver(window, owner);
  if (owner == nullptr) return;
  // One watch at a time: a new showing starts its own.
  for (QTimer* old : window.findChildren<QTimer*>(QStringLiteral("pinwrightPlacementWatch"), Qt::FindDirectChildrenOnly))
    old->deleteLater();
  QPointer<QWidget> placedWindow(&window);
  QPointer<QWidget> placedOwner(const_cast<QWidget*>(owner));
  auto* watch = new QTimer(&window);
  watch->setObjectName(QStringLiteral("pinwrightPlacementWatch"));
  watch->setInterval(20);
  // For about a second: until the frame, framed by the window manager like its owner's,
  // has stood where it belongs at two checks in a row.
  QObject::connect(watch, &QTimer::timeout, watch, [watch, placedWindow, placedOwner, tries = 0, settled = 0]() mutable {
    if (placedWindow == nullptr || placedOwner == nullptr || ++tries > 50 || settled >= 2) {
      watch->deleteLater();
      return;
    }
    QWidget& w = *placedWindow;
    if (!w.isVisible()) return;
    const QWidget* main = placedOwner->window();
    if (!Framed(w) && Framed(*main)) return;  // not framed yet
    const QPoint target = FrameTarget(w, main);
    const QPoint off = target - MeasuredFrame(w).topLeft();
    if (off.isNull()) {
      ++settled;
      return;
    }
    settled = 0;
    const QVariant asked = w.property(kRequested);
    const QPoint requested = (asked.isValid() ? asked.toPoint() : w.pos()) + off;
    w.move(requested);
    w.setProperty(kRequested, requested);
  });
  watch->start();
}

}  // namespace pinwright
