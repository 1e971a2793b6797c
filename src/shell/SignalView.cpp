/*
 * Shows the recorded signals as zoomable traces with their decoded frames, and exports the part in
 * view. Showing the dialog starts the recording and a timer; on each tick Refresh() compares the
 * recording's generation with the last one seen and, if it differs, decodes a copy and hands both
 * to the traces widget. Zooming, scrolling, dragging and the scroll bar all end in SetView(),
 * which keeps the view in range, repaints and reports back so that the bar and the info text
 * follow. Hiding the dialog stops the timer and the recording.
 */
#include "SignalView.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "MainUnit.h"
#include "platform/store/FileWriter.h"

namespace pinwright {

namespace {

constexpr int kRows = 4;
constexpr int kRowHeight = 44;
constexpr int kTop = 18;  // the frame names above the traces
// In the order of the signal values, which SetTrace() uses directly as row numbers; DrawFrames()
// also relies on MOSI being row 2 and MISO row 3.
const char* const kRowNames[kRows] = {"RESET", "SCK", "MOSI", "MISO"};

// The unit follows the magnitude: 999 gives "999 ns", 1500 gives "1.50 us" and 2500000 gives
// "2.500 ms".
QString TimeText(int64_t ns) {
  if (std::llabs(ns) >= 1'000'000) return QString::number(static_cast<double>(ns) / 1e6, 'f', 3) + QStringLiteral(" ms");
  if (std::llabs(ns) >= 1'000) return QString::number(static_cast<double>(ns) / 1e3, 'f', 2) + QStringLiteral(" us");
  return QString::number(ns) + QStringLiteral(" ns");
}

}  // namespace

// ---------------------------------------------------------------- the traces

TSignalTraces::TSignalTraces(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SignalTraces"));
  // Key events arrive only with the focus, which this policy lets the widget take by Tab as well
  // as by click.
  setFocusPolicy(Qt::StrongFocus);
  // The height is 18 + 4 * 44 + 20 = 214; the last 20 pixels hold the times at the two ends of the
  // view.
  setMinimumSize(480, kTop + kRows * kRowHeight + 20);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
}

// Splits the trace into one level list per row. The events must be in time order: the last one
// gives the length, and DrawSignal() searches the lists by bisection. Each new trace resets the
// view to show everything.
void TSignalTraces::SetTrace(SignalTrace trace, TDecoding decoding) {
  Trace_ = std::move(trace);
  Decoding_ = std::move(decoding);
  for (auto& l : Levels_) l.clear();
  for (const SignalEvent& e : Trace_) {
    const int row = static_cast<int>(e.Signal);
    // Signals without a row are left out of the drawing but stay in Trace_, so they still count
    // for the length and are handed to the export.
    if (row < kRows) Levels_[static_cast<size_t>(row)].emplace_back(e.Ns, e.Level);
  }
  Length_ = Trace_.empty() ? 0 : Trace_.back().Ns;
  ShowAll();
}

// The one place where the view changes. The span is clamped first because the latest start depends
// on it: with a length of 10000, a start of 9500 and a span of 2000 become 8000 and 2000. A trace
// shorter than kMinSpanNs counts as that long, so the span is never zero and XOf() can divide by
// it.
void TSignalTraces::SetView(int64_t start, int64_t span) {
  const int64_t length = std::max<int64_t>(Length_, kMinSpanNs);
  Span_ = std::clamp<int64_t>(span, kMinSpanNs, length);
  Start_ = std::clamp<int64_t>(start, 0, length - Span_);
  update();
  if (OnViewChanged) OnViewChanged();
}

void TSignalTraces::ShowAll() { SetView(0, std::max<int64_t>(Length_, kMinSpanNs)); }

void TSignalTraces::ZoomBy(double factor, int64_t anchor) {
  const double span = static_cast<double>(Span_) * factor;
  // Where the anchor lies in the view, as a fraction. With start 1000, span 800 and anchor 1200 it
  // is 0.25; a factor of 0.5 gives span 400 and start 1200 - 100 = 1100, so the anchor keeps its
  // place.
  const double share = Span_ > 0 ? static_cast<double>(anchor - Start_) / static_cast<double>(Span_) : 0.0;
  // The lower limit is applied before the start is worked out; left to SetView() alone, the view
  // would slide once the zoom hits the limit.
  const auto newSpan = static_cast<int64_t>(std::max(span, static_cast<double>(kMinSpanNs)));
  SetView(anchor - static_cast<int64_t>(share * static_cast<double>(newSpan)), newSpan);
}

void TSignalTraces::ScrollBy(int64_t ns) { SetView(Start_ + ns, Span_); }

// Maps the area right of the names onto the span: 800 pixels wide with start 0 and span 8000, x =
// 252 gives (252 - 52) / 800 * 8000 = 2000 ns. An x over the names gives a time before the view's
// start.
int64_t TSignalTraces::TimeAt(double x) const {
  // At least 1, so a widget no wider than the names does not divide by zero.
  const double w = std::max(1, width() - kNameWidth);
  return Start_ + static_cast<int64_t>(std::llround((x - kNameWidth) / w * static_cast<double>(Span_)));
}

double TSignalTraces::XOf(int64_t ns) const {
  const double w = std::max(1, width() - kNameWidth);
  return kNameWidth + static_cast<double>(ns - Start_) / static_cast<double>(Span_) * w;
}

double TSignalTraces::RowTop(int row) const { return kTop + row * kRowHeight; }

void TSignalTraces::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  p.setPen(QColor(90, 90, 90));
  for (int row = 0; row < kRows; ++row) {
    p.setPen(QColor(200, 200, 200));
    p.drawText(QRectF(4, RowTop(row), kNameWidth - 8, kRowHeight), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromLatin1(kRowNames[row]));
    p.setPen(QColor(50, 50, 50));
    p.drawLine(QPointF(kNameWidth, RowTop(row) + kRowHeight - 1), QPointF(width(), RowTop(row) + kRowHeight - 1));
  }
  // Frames and bytes that begin before the view have an x left of the names' edge; the clip keeps
  // them off the names.
  p.setClipRect(QRect(kNameWidth, 0, width() - kNameWidth, height()));
  // Frames go first so that the traces are drawn over their tints and labels.
  DrawFrames(p);
  for (int row = 0; row < kRows; ++row) DrawSignal(p, row);
  p.setClipping(false);
  p.setPen(QColor(200, 200, 200));
  p.drawText(QRectF(kNameWidth, height() - 18, width() - kNameWidth - 4, 18), Qt::AlignVCenter | Qt::AlignLeft,
             TimeText(Start_));
  p.drawText(QRectF(kNameWidth, height() - 18, width() - kNameWidth - 4, 18), Qt::AlignVCenter | Qt::AlignRight,
             TimeText(Start_ + Span_));
}

// Walks the changes in view, carrying the last x and level. Of the events 0 low, 500 high and 900
// low, a view from 600 takes its level from the one at 500, so the line starts high and drops at
// 900.
void TSignalTraces::DrawSignal(QPainter& p, int row) {
  const auto& levels = Levels_[static_cast<size_t>(row)];
  const double high = RowTop(row) + 8, low = RowTop(row) + kRowHeight - 10;
  p.setPen(QPen(QColor(0, 220, 0), 1.0));
  // The level at the view's start, then every change in view.
  auto it = std::upper_bound(levels.begin(), levels.end(), Start_,
                             [](int64_t t, const std::pair<int64_t, bool>& e) { return t < e.first; });
  // With no event at or before the start the level is unknown, and nothing is drawn up to the
  // first event in view.
  bool known = it != levels.begin();
  bool level = known && std::prev(it)->second;
  double x = kNameWidth;
  const double right = width();
  for (; it != levels.end() && it->first <= Start_ + Span_; ++it) {
    const double nx = XOf(it->first);
    if (known) p.drawLine(QPointF(x, level ? high : low), QPointF(nx, level ? high : low));
    // An event that repeats the level gets no edge.
    if (known && it->second != level) p.drawLine(QPointF(nx, high), QPointF(nx, low));
    x = nx;
    level = it->second;
    known = true;
  }
  // The last level runs on to the right border.
  if (known) p.drawLine(QPointF(x, level ? high : low), QPointF(right, level ? high : low));
}

// Rebuilds Labels_ on every paint, so it lists just the byte labels that were wide enough to be
// drawn.
void TSignalTraces::DrawFrames(QPainter& p) {
  Labels_.clear();
  const QFontMetricsF fm(font());
  const double textWidth = fm.horizontalAdvance(QStringLiteral("WW")) + 2;
  const int64_t end = Start_ + Span_;
  for (size_t f = 0; f < Decoding_.Frames.size(); ++f) {
    const TDecodedFrame& frame = Decoding_.Frames[f];
    if (frame.End() < Start_ || frame.Start() > end) continue;
    const double x0 = XOf(frame.Start()), x1 = XOf(frame.End());
    // The comparison is made as int, so a negative StoppedAnswering, meaning none, matches no
    // frame. The marked frame shows the message in place of its name, and its band is at least 2
    // pixels wide so it can be seen when zoomed out.
    if (static_cast<int>(f) == Decoding_.StoppedAnswering) {
      p.fillRect(QRectF(x0, kTop, std::max(2.0, x1 - x0), kRows * kRowHeight), QColor(150, 0, 0, 110));
      p.setPen(QColor(255, 90, 90));
      p.drawText(QPointF(x0 + 2, 13), QStringLiteral("stopped answering"));
    } else if (x1 - x0 > fm.horizontalAdvance(QString::fromStdString(frame.Name)) + 4) {
      p.setPen(QColor(150, 150, 255));
      p.drawText(QPointF(x0 + 2, 13), QString::fromStdString(frame.Name));
    }
    p.setPen(QPen(QColor(80, 80, 160), 1.0, Qt::DotLine));
    p.drawLine(QPointF(x0, kTop), QPointF(x0, kTop + kRows * kRowHeight));
    for (size_t b = 0; b < frame.Bytes.size(); ++b) {
      const TDecodedByte& byte = frame.Bytes[b];
      if (byte.End < Start_ || byte.Start > end) continue;
      const double bx0 = XOf(byte.Start), bx1 = XOf(byte.End);
      if (bx1 - bx0 < textWidth) continue;  // too narrow for its label: zoom in
      for (int row : {2, 3}) {
        const bool miso = row == 3;
        // Without a sampled MISO value the byte is labelled on the MOSI row only.
        if (miso && !byte.MisoSampled) continue;
        const QRectF r(bx0, RowTop(row) + kRowHeight / 2.0 - 8, bx1 - bx0, 16);
        // Two hexadecimal digits with a leading zero: 10 reads "0A".
        const QString text = QStringLiteral("%1").arg(miso ? byte.Miso : byte.Mosi, 2, 16, QLatin1Char('0')).toUpper();
        p.fillRect(r, QColor(20, 40, 80, 110));
        p.setPen(QColor(255, 255, 120));
        p.drawText(r, Qt::AlignCenter, text);
        Labels_.push_back({r, text, static_cast<int>(f), static_cast<int>(b), miso});
      }
    }
  }
}

void TSignalTraces::wheelEvent(QWheelEvent* event) {
  // One notch of a usual wheel is 120; a smaller delta gives no step.
  const int steps = event->angleDelta().y() / 120;
  if (steps == 0) return;
  if (event->modifiers() & Qt::ShiftModifier) {
    ScrollBy(-steps * Span_ / 8);
  } else {
    // Two notches up give 0.8 * 0.8 = 0.64 of the span, and turning back gives the inverse factor.
    ZoomBy(std::pow(0.8, steps), TimeAt(event->position().x()));
  }
  event->accept();
}

void TSignalTraces::mousePressEvent(QMouseEvent* event) {
  DragX_ = static_cast<int>(event->position().x());
  DragStart_ = Start_;
  setFocus();
}

void TSignalTraces::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  const double w = std::max(1, width() - kNameWidth);
  const double dx = event->position().x() - DragX_;
  // Reckoned from the position at the press, not from the last move, so rounding does not add up.
  // Dragging 80 of 800 pixels to the right with a span of 8000 moves the start 800 ns earlier.
  SetView(DragStart_ - static_cast<int64_t>(dx / w * static_cast<double>(Span_)), Span_);
}

void TSignalTraces::keyPressEvent(QKeyEvent* event) {
  const int64_t middle = Start_ + Span_ / 2;
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: ZoomBy(0.5, middle); break;
    case Qt::Key_Minus: ZoomBy(2.0, middle); break;
    case Qt::Key_Left: ScrollBy(-Span_ / 8); break;
    case Qt::Key_Right: ScrollBy(Span_ / 8); break;
    case Qt::Key_PageUp: ScrollBy(-Span_); break;
    case Qt::Key_PageDown: ScrollBy(Span_); break;
    case Qt::Key_Home: SetView(0, Span_); break;
    // Length_ is past the latest start allowed; SetView() brings it back to the length less the
    // span.
    case Qt::Key_End: SetView(Length_, Span_); break;
    case Qt::Key_0: ShowAll(); break;
    // The base class ignores the key, so it goes on to the dialog, where Esc closes the view.
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
}

// ---------------------------------------------------------------- the view

TSignalView::TSignalView(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SignalView"));
  setWindowTitle(QStringLiteral("Signals"));
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  Traces = new TSignalTraces(this);
  layout->addWidget(Traces, 1);
  Scroll = new QScrollBar(Qt::Horizontal, this);
  Scroll->setObjectName(QStringLiteral("SignalScroll"));
  layout->addWidget(Scroll);
  auto* row = new QHBoxLayout;
  Info = new QLabel(this);
  Info->setObjectName(QStringLiteral("SignalInfo"));
  row->addWidget(Info, 1);
  auto button = [&](const char* text, const char* name) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
  };
  connect(button("Zoom In", "SignalZoomIn"), &QPushButton::clicked, this,
          [this] { Traces->ZoomBy(0.5, Traces->ViewStart() + Traces->ViewSpan() / 2); });
  connect(button("Zoom Out", "SignalZoomOut"), &QPushButton::clicked, this,
          [this] { Traces->ZoomBy(2.0, Traces->ViewStart() + Traces->ViewSpan() / 2); });
  connect(button("All", "SignalAll"), &QPushButton::clicked, this, [this] { Traces->ShowAll(); });
  connect(button("Export VCD...", "SignalExport"), &QPushButton::clicked, this, &TSignalView::ExportClicked);
  layout->addLayout(row);
  resize(760, 320);

  // Set only after Scroll and Info exist, since ViewChanged() uses both.
  Traces->OnViewChanged = [this] { ViewChanged(); };
  connect(Scroll, &QScrollBar::valueChanged, this, [this](int value) {
    // ViewChanged() is moving the bar itself; the view already has its exact start.
    if (Syncing_) return;
    // The bar counts in steps of a thousandth of the span.
    const int64_t step = std::max<int64_t>(1, Traces->ViewSpan() / 1000);
    Traces->SetView(static_cast<int64_t>(value) * step, Traces->ViewSpan());
  });
  Timer_.setInterval(300);
  connect(&Timer_, &QTimer::timeout, this, &TSignalView::Refresh);
  // Sets the bar and the text for the empty trace before the first recording arrives.
  ViewChanged();
}

// A dialog destroyed while shown no longer reaches this class's hideEvent(), so the recording is
// stopped here too.
TSignalView::~TSignalView() { StopTrace(); }

void TSignalView::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!TraceRunning()) StartTrace();
  Timer_.start();
}

void TSignalView::hideEvent(QHideEvent* event) {
  Timer_.stop();
  StopTrace();
  // Forgets the generation seen, so that the next showing takes the recording in again even when
  // it has not changed.
  Seen_ = ~uint64_t{0};
  QDialog::hideEvent(event);
}

void TSignalView::BeginAction() {
  if (TraceRunning()) ClearTrace();
}

void TSignalView::Refresh() {
  if (TraceGeneration() == Seen_) return;
  // Noted before the copy is taken: a change that comes in between is then picked up at the next
  // tick instead of being missed.
  Seen_ = TraceGeneration();
  SignalTrace trace = Trace();
  // Decoding needs the trace before it is moved away below; device 9 is used when no source is
  // set.
  TDecoding decoding = DecodeTrace(trace, Device ? Device() : 9);
  Traces->SetTrace(std::move(trace), std::move(decoding));
}

// Brings the bar and the text in line with the view. With length 100000 and span 10000 a step is
// 10 ns and the range 0 to 9000; a page of 1000 steps is one span, a single step of 125 an eighth.
void TSignalView::ViewChanged() {
  const int64_t step = std::max<int64_t>(1, Traces->ViewSpan() / 1000);
  // Without the flag the bar's signal would write its rounded value back: a start of 10005 with a
  // step of 10 would become 10000.
  Syncing_ = true;
  // For an empty trace the maximum is negative, and Qt then leaves 0 as the only value.
  Scroll->setRange(0, static_cast<int>(std::min<int64_t>((Traces->Length() - Traces->ViewSpan()) / step, INT32_MAX)));
  Scroll->setPageStep(1000);
  Scroll->setSingleStep(125);
  Scroll->setValue(static_cast<int>(std::min<int64_t>(Traces->ViewStart() / step, INT32_MAX)));
  Syncing_ = false;
  const TDecoding& d = Traces->Decoding();
  QString text = QStringLiteral("%1 frames").arg(d.Frames.size());
  // StoppedAnswering counts from 0, the text from 1.
  if (d.StoppedAnswering >= 0) text += QStringLiteral(", the target stopped answering at frame %1").arg(d.StoppedAnswering + 1);
  Info->setText(text);
}

std::string TSignalView::ExportShown(const std::string& path) const {
  const int64_t from = Traces->ViewStart();
  return WriteWholeFile(path, TraceToVcd(Traces->Shown(), from, from + Traces->ViewSpan()));
}

void TSignalView::ExportClicked() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export VCD"), QString(),
                                                    QStringLiteral("Value Change Dump (*.vcd);;All files (*)"));
  // An empty path means the file dialog was cancelled.
  if (path.isEmpty()) return;
  const std::string why = ExportShown(path.toStdString());
  if (!why.empty()) QMessageBox::critical(this, QStringLiteral("Export VCD"), QString::fromStdString(why));
}

// ---------------------------------------------------------------- the main window's hook

TSignalView* TMainFRM::SignalView() const { return SignalView_.data(); }

void TMainFRM::ShowSignalView() {
  // Made at the first call and kept, so later calls only show it again and bring it to the front.
  if (!SignalView_) {
    SignalView_ = new TSignalView(this);
    // Asked at each decoding, so a change of device takes effect with the next recording.
    SignalView_->Device = [this] { return Bus().Device(); };
    Actions().OnActionStart = [view = SignalView_] {
      if (view) view->BeginAction();
    };
  }
  SignalView_->show();
  SignalView_->raise();
  SignalView_->activateWindow();
}

}  // namespace pinwright
