#include "HexEditor.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace pinwright {

namespace {
const QColor RulerBackground(240, 240, 240);
const QColor SelectionBackground(0, 0, 128);
const QColor SelectionText(255, 255, 255);
constexpr int CharGap = 8;  // between the hex columns and the character column
constexpr int TopMargin = 2;

char HexDigit(int v) { return "0123456789ABCDEF"[v & 15]; }
}  // namespace

THexEditor::THexEditor(QWidget* parent) : QAbstractScrollArea(parent) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(10);
  setFont(font);
  viewport()->setFont(font);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::ClickFocus);  // not in the tab order
  viewport()->setAutoFillBackground(true);
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Base, Qt::white);
  viewport()->setPalette(pal);
  setBackgroundRole(QPalette::Base);
  verticalScrollBar()->setSingleStep(1);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(),
          [this] { viewport()->update(); });
}

const THexEditor::TMetrics& THexEditor::Metrics() const {
  if (!Metrics_) {
    QFontMetrics fm(font());
    const int charWidth = std::max(1, fm.horizontalAdvance(QLatin1Char('0')));
    // "XX ": a row's columns are drawn as one string.
    Metrics_ = TMetrics{charWidth, fm.height() + 1, 3 * charWidth};
  }
  return *Metrics_;
}

THexEditor::~THexEditor() {
  if (Pane_ != nullptr) {
    Pane_->OnChange = nullptr;
    Pane_->OnSelect = nullptr;
  }
}

void THexEditor::SetPane(TBufferPane* pane) {
  if (Pane_ != nullptr) {
    Pane_->OnChange = nullptr;
    Pane_->OnSelect = nullptr;
  }
  Pane_ = pane;
  if (Pane_ != nullptr) {
    Pane_->OnChange = [this] { Refresh(); };
    Pane_->OnSelect = [this](int i) { SelectByte(i); };
  }
  Sel_ = -1;
  Refresh();
}

bool THexEditor::ReadOnlyView() const { return Pane_ == nullptr || Pane_->ReadOnlyView(); }

void THexEditor::SetReadOnlyView(bool v) {
  if (Pane_ != nullptr) Pane_->SetReadOnlyView(v);
  HighNibble_ = true;
  viewport()->update();
}

int THexEditor::Size() const { return Pane_ == nullptr ? 0 : Pane_->DataSize(); }

int THexEditor::Rows() const { return (Size() + BytesPerRow - 1) / BytesPerRow; }

int THexEditor::VisibleRows() const {
  // The first line of the viewport holds the ruler.
  return std::max(1, (viewport()->height() - RulerHeight()) / Metrics().RowHeight);
}

int THexEditor::FirstVisibleRow() const { return verticalScrollBar()->value(); }

void THexEditor::UpdateScrollRange() {
  if (!Metrics_ && !isVisible()) {
    RangePending_ = true;
    return;
  }
  RangePending_ = false;
  QScrollBar* bar = verticalScrollBar();
  int visible = VisibleRows();
  bar->setPageStep(visible);
  bar->setRange(0, std::max(0, Rows() - visible));
}

void THexEditor::Refresh() {
  if (Sel_ >= Size()) Sel_ = Size() - 1;
  UpdateScrollRange();
  viewport()->update();
}

void THexEditor::SelectByte(int i) {
  if (i < 0 || i >= Size()) return;
  Sel_ = i;
  HighNibble_ = true;
  EnsureVisible(i);
  viewport()->update();
}

void THexEditor::EnsureVisible(int i) {
  if (RangePending_) {
    Metrics();
    UpdateScrollRange();
  }
  int row = i / BytesPerRow;
  QScrollBar* bar = verticalScrollBar();
  int first = bar->value();
  int visible = VisibleRows();
  if (row < first) {
    bar->setValue(row);
  } else if (row >= first + visible) {
    bar->setValue(row - visible + 1);
  }
}

int THexEditor::HexX(int column) const { return GutterWidth + column * Metrics().CellWidth + 3; }

int THexEditor::CharX(int column) const {
  return HexX(BytesPerRow) + CharGap + column * Metrics().CharWidth;
}

int THexEditor::RulerHeight() const { return TopMargin + Metrics().RowHeight; }

void THexEditor::resizeEvent(QResizeEvent* event) {
  // The rows fill the visible area exactly: what is left below the last whole row is no
  // part of the view, so the pane never ends on a row cut in half.
  const int inner = height() - 2 * frameWidth() - RulerHeight();
  setViewportMargins(0, 0, 0, inner >= Metrics().RowHeight ? inner % Metrics().RowHeight : 0);
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollRange();
}

void THexEditor::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  if (RangePending_) UpdateScrollRange();
}

void THexEditor::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const int w = viewport()->width();
  const int h = viewport()->height();
  const int ascent = QFontMetrics(font()).ascent();

  // Ruler: the column numbers above the hex columns and the characters.
  p.fillRect(0, 0, w, Metrics().RowHeight + TopMargin, RulerBackground);
  p.setPen(Qt::black);
  for (int c = 0; c < BytesPerRow; ++c) {
    char text[3] = {'0', HexDigit(c), 0};
    p.drawText(HexX(c), TopMargin + ascent, QString::fromLatin1(text));
    p.drawText(CharX(c), TopMargin + ascent, QString(QLatin1Char(HexDigit(c))));
  }
  p.fillRect(0, Metrics().RowHeight + TopMargin, GutterWidth, h, RulerBackground);

  int size = Size();
  int first = FirstVisibleRow();
  int rows = std::min(Rows() - first, VisibleRows());
  LastPaintedRows_ = std::max(0, rows);
  // Per row four texts: the offset, the even and the odd columns (blue and navy) and the
  // characters; only changed and selected bytes are drawn one by one over their own
  // background. That keeps a paint of a full pane cheap.
  QString even, odd, chars;
  for (int r = 0; r < rows; ++r) {
    int row = first + r;
    int y = TopMargin + (r + 1) * Metrics().RowHeight;
    int base = row * BytesPerRow;
    int count = std::min(BytesPerRow, size - base);
    even.fill(QLatin1Char(' '), 3 * BytesPerRow);
    odd.fill(QLatin1Char(' '), 3 * BytesPerRow);
    chars.fill(QLatin1Char(' '), BytesPerRow);
    for (int c = 0; c < count; ++c) {
      int i = base + c;
      uint8_t b = Pane_->Data(i);
      // Bytes shown as they are: printable ASCII, everything else as a dot.
      QChar ch = (b >= 0x20 && b < 0x7F) ? QChar(b) : QChar('.');
      bool changed = Pane_->ByteChanged(i);
      if (changed || i == Sel_) {
        QColor bg = i == Sel_ ? SelectionBackground : ChangedBackground;
        p.fillRect(HexX(c) - 2, y, 2 * Metrics().CharWidth + 4, Metrics().RowHeight, bg);
        p.fillRect(CharX(c), y, Metrics().CharWidth, Metrics().RowHeight, bg);
        p.setPen(i == Sel_ ? SelectionText : ChangedColor);
        char hex[3] = {HexDigit(b >> 4), HexDigit(b), 0};
        p.drawText(HexX(c), y + ascent, QString::fromLatin1(hex));
        p.drawText(CharX(c), y + ascent, QString(ch));
        continue;
      }
      QString& line = (c & 1) ? odd : even;
      line[3 * c] = QLatin1Char(HexDigit(b >> 4));
      line[3 * c + 1] = QLatin1Char(HexDigit(b));
      chars[c] = ch;
    }
    p.setPen(Qt::black);
    p.drawText(2, y + ascent, QString::asprintf("%04X", base & 0xFFFFF));
    p.setPen(EvenColumnColor);
    p.drawText(HexX(0), y + ascent, even);
    p.setPen(OddColumnColor);
    p.drawText(HexX(0), y + ascent, odd);
    p.setPen(Qt::black);
    p.drawText(CharX(0), y + ascent, chars);
  }
}

void THexEditor::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  QPoint pos = event->position().toPoint();
  int r = (pos.y() - TopMargin) / Metrics().RowHeight - 1;
  if (r < 0) return;
  int column = -1;
  if (pos.x() >= HexX(0) - 2 && pos.x() < HexX(BytesPerRow)) {
    column = (pos.x() - HexX(0) + 2) / Metrics().CellWidth;
  } else if (pos.x() >= CharX(0) && pos.x() < CharX(BytesPerRow)) {
    column = (pos.x() - CharX(0)) / Metrics().CharWidth;
  }
  if (column < 0 || column >= BytesPerRow) return;
  int i = (FirstVisibleRow() + r) * BytesPerRow + column;
  if (i < Size()) Pane_->SelectByte(i);  // comes back through OnSelect
}

void THexEditor::MoveSelection(int to) {
  if (Size() == 0) return;
  Pane_->SelectByte(std::clamp(to, 0, Size() - 1));  // comes back through OnSelect
}

void THexEditor::keyPressEvent(QKeyEvent* event) {
  int sel = std::max(Sel_, 0);
  switch (event->key()) {
    case Qt::Key_Left: MoveSelection(sel - 1); return;
    case Qt::Key_Right: MoveSelection(sel + 1); return;
    case Qt::Key_Up: MoveSelection(sel - BytesPerRow); return;
    case Qt::Key_Down: MoveSelection(sel + BytesPerRow); return;
    case Qt::Key_PageUp: MoveSelection(sel - BytesPerRow * VisibleRows()); return;
    case Qt::Key_PageDown: MoveSelection(sel + BytesPerRow * VisibleRows()); return;
    case Qt::Key_Home: MoveSelection(0); return;
    case Qt::Key_End: MoveSelection(Size() - 1); return;
    default: break;
  }
  QString t = event->text();
  if (t.size() == 1 && Pane_ != nullptr && Sel_ >= 0 && !Pane_->ReadOnlyView()) {
    bool ok = false;
    int digit = QString(t[0]).toInt(&ok, 16);
    if (ok) {
      uint8_t b = Pane_->Data(Sel_);
      b = HighNibble_ ? static_cast<uint8_t>((digit << 4) | (b & 0x0F))
                      : static_cast<uint8_t>((b & 0xF0) | digit);
      int at = Sel_;
      bool wasHigh = HighNibble_;
      Pane_->EditData(at, b);  // repaints through OnChange
      if (wasHigh) {
        HighNibble_ = false;
      } else {
        MoveSelection(at + 1);
      }
      return;
    }
  }
  QAbstractScrollArea::keyPressEvent(event);
}

}  // namespace pinwright
