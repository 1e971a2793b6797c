#include "Pictures.h"

#include <QApplication>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QResource>
#include <QStyle>
#include <QStyleOption>

#include <utility>
#include <vector>

// The pictures live in a static library: nothing would pull their registration into the
// program, so the first use registers them.
static void RegisterPictures() { Q_INIT_RESOURCE(Pictures); }

namespace pinwright {

namespace {

// Decodes a PNG of the resources with the built-in reader only. Left to guess, the reader
// would first load every image-format plugin of the system to ask each whether it knows
// the file, which costs the window milliseconds at start-up for nothing.
QPixmap ReadPng(const QString& path) {
  QImageReader reader(path, "png");
  reader.setAutoDetectImageFormat(false);
  return QPixmap::fromImage(reader.read());
}

// A picture is read from the resources when it is first drawn, not when its action is
// made: the window comes up without decoding the pictures of menus and buttons it does
// not show yet. Its size comes from the file's header, so the room checks need no drawing.
// One picture may come in several sizes (the program's icon); the nearest size is drawn.
class TPictureEngine : public QIconEngine {
 public:
  struct TFile {
    QString Path;
    QSize Size;
    QPixmap Normal;
    QPixmap Disabled;
  };

  explicit TPictureEngine(std::vector<TFile> files) : Files_(std::move(files)) {}

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    const QSize own = Nearest(size).Size;
    return own.width() <= size.width() && own.height() <= size.height() ? own
                                                                        : own.scaled(size, Qt::KeepAspectRatio);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    TFile& file = Nearest(size);
    QPixmap& made = mode == QIcon::Disabled ? file.Disabled : file.Normal;
    if (made.isNull()) {
      if (file.Normal.isNull()) file.Normal = ReadPng(file.Path);
      if (mode == QIcon::Disabled && !file.Normal.isNull()) {
        QStyleOption option;
        option.palette = QGuiApplication::palette();
        file.Disabled = QApplication::style()->generatedIconPixmap(QIcon::Disabled, file.Normal, &option);
      }
    }
    const QSize wanted = actualSize(size, mode, QIcon::Off);
    return made.size() == wanted ? made : made.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const QPixmap p = pixmap(rect.size(), mode, state);
    painter->drawPixmap(rect.x() + (rect.width() - p.width()) / 2, rect.y() + (rect.height() - p.height()) / 2, p);
  }

  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (const TFile& f : Files_) sizes.push_back(f.Size);
    return sizes;
  }
  bool isNull() override { return false; }
  QIconEngine* clone() const override { return new TPictureEngine(*this); }
  QString key() const override { return QStringLiteral("TPictureEngine"); }

 private:
  // The smallest size that covers the wanted one, else the largest.
  TFile& Nearest(const QSize& wanted) {
    TFile* best = nullptr;
    for (TFile& f : Files_) {
      const bool covers = f.Size.width() >= wanted.width() && f.Size.height() >= wanted.height();
      const bool bestCovers = best != nullptr && best->Size.width() >= wanted.width() && best->Size.height() >= wanted.height();
      if (best == nullptr || (covers && (!bestCovers || f.Size.width() < best->Size.width())) ||
          (!covers && !bestCovers && f.Size.width() > best->Size.width()))
        best = &f;
    }
    return *best;
  }

  std::vector<TFile> Files_;  // never empty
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

QIcon PictureFiles(const QStringList& paths) {
  static const bool registered = [] {
    RegisterPictures();
    return true;
  }();
  (void)registered;
  std::vector<TPictureEngine::TFile> files;
  for (const QString& path : paths) {
    const QSize size = PngSize(QResource(path));
    if (!size.isEmpty()) files.push_back({path, size, {}, {}});
  }
  return files.empty() ? QIcon() : QIcon(new TPictureEngine(std::move(files)));
}

QIcon Picture(const char* name) {
  return PictureFiles({QStringLiteral(":/pictures/") + QLatin1String(name) + QStringLiteral(".png")});
}

}  // namespace pinwright
