#include "WindowFit.h"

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
  const QSize own = window.frameGeometry().size();
  if (own != window.size() || like == nullptr) return own;
  const QWidget* other = like->window();
  const QSize extra = other->frameGeometry().size() - other->size();
  return window.size() + extra;
}

void PlaceOver(QWidget& window, const QWidget* owner) {
  if (owner == nullptr) return;
  const QWidget* main = owner->window();
  window.move(CentredAndClamped(main->frameGeometry(), ExpectedFrameSize(window, main), AvailableArea(main)));
}

void PlaceOverOnceFramed(QWidget& window, const QWidget* owner) {
  const bool framed = window.frameGeometry().size() != window.size();
  PlaceOver(window, owner);
  if (owner == nullptr || framed) return;
  QPointer<QWidget> placedWindow(&window);
  QPointer<QWidget> placedOwner(const_cast<QWidget*>(owner));
  auto* watch = new QTimer(&window);
  watch->setInterval(20);
  QObject::connect(watch, &QTimer::timeout, watch, [watch, placedWindow, placedOwner, tries = 0]() mutable {
    if (placedWindow == nullptr || placedOwner == nullptr || !placedWindow->isVisible() || ++tries > 25) {
      watch->deleteLater();
      return;
    }
    if (placedWindow->frameGeometry().size() == placedWindow->size()) return;  // not framed yet
    watch->deleteLater();
    PlaceOver(*placedWindow, placedOwner);
  });
  watch->start();
}

}  // namespace pinwright
