#include "Pictures.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QResource>
#include <QStyle>
#include <QStyleOption>

#include <map>

// The pictures live in a static library: nothing would pull their registration into the
// program, so the first use registers them.
static void RegisterPictures() { Q_INIT_RESOURCE(Pictures); }

namespace pinwright {

namespace {

// A picture is read from the resources when it is first drawn, not when its action is
// made: the window comes up without decoding the pictures of menus and buttons it does
// not show yet. Its size comes from the file's header, so the room checks need no drawing.
class TPictureEngine : public QIconEngine {
 public:
  TPictureEngine(const QString& path, const QSize& size) : Path_(path), Size_(size) {}

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    return Size_.width() <= size.width() && Size_.height() <= size.height()
               ? Size_
               : Size_.scaled(size, Qt::KeepAspectRatio);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    QPixmap& made = mode == QIcon::Disabled ? Disabled_ : Normal_;
    if (made.isNull()) {
      if (Normal_.isNull()) Normal_.load(Path_, "PNG");
      if (mode == QIcon::Disabled && !Normal_.isNull()) {
        QStyleOption option;
        option.palette = QGuiApplication::palette();
        Disabled_ = QApplication::style()->generatedIconPixmap(QIcon::Disabled, Normal_, &option);
      }
    }
    const QSize wanted = actualSize(size, mode, QIcon::Off);
    return made.size() == wanted ? made : made.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const QPixmap p = pixmap(rect.size(), mode, state);
    painter->drawPixmap(rect.x() + (rect.width() - p.width()) / 2, rect.y() + (rect.height() - p.height()) / 2, p);
  }

  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {Size_}; }
  bool isNull() override { return false; }
  QIconEngine* clone() const override { return new TPictureEngine(*this); }
  QString key() const override { return QStringLiteral("TPictureEngine"); }

 private:
  QString Path_;
  QSize Size_;
  QPixmap Normal_;
  QPixmap Disabled_;
};

// Width and height from a PNG's header (big-endian, at bytes 16 and 20); empty if it is none.
QSize PngSize(const QResource& file) {
  const QByteArray head = file.uncompressedData().left(24);
  if (head.size() < 24 || !head.startsWith("\x89PNG")) return {};
  auto at = [&head](int i) {
    return (static_cast<uint8_t>(head[i]) << 24) | (static_cast<uint8_t>(head[i + 1]) << 16) |
           (static_cast<uint8_t>(head[i + 2]) << 8) | static_cast<uint8_t>(head[i + 3]);
  };
  return QSize(static_cast<int>(at(16)), static_cast<int>(at(20)));
}

}  // namespace

QIcon Picture(const char* name) {
  static const bool registered = [] {
    RegisterPictures();
    return true;
  }();
  (void)registered;
  const QString path = QStringLiteral(":/pictures/") + QLatin1String(name) + QStringLiteral(".png");
  const QSize size = PngSize(QResource(path));
  return size.isEmpty() ? QIcon() : QIcon(new TPictureEngine(path, size));
}

}  // namespace pinwright
