#pragma once
// The signal view of expert mode: RESET, SCK, MOSI and MISO of the last device action as
// logic-analyser traces, drawn from the signal recording kept in memory (SignalTrace.h),
// with the decoded byte of each slot written over MOSI and MISO and the frame where the
// target stopped answering marked. The wheel zooms about the pointer (with Shift it
// scrolls), a drag scrolls; keys: + and - zoom, the arrows scroll, Home and End go to the
// ends, 0 shows everything. The shown part can be saved as a Value Change Dump.
// The recording runs only while the view is open.
#include <QDialog>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "bus/SignalDecode.h"
#include "platform/SignalTrace.h"

class QLabel;
class QScrollBar;

namespace pinwright {

class TSignalTraces : public QWidget {
  Q_OBJECT
 public:
  explicit TSignalTraces(QWidget* parent);

  void SetTrace(SignalTrace trace, TDecoding decoding);
  const SignalTrace& Shown() const { return Trace_; }
  const TDecoding& Decoding() const { return Decoding_; }
  // The time the trace ends (ns after its start).
  int64_t Length() const { return Length_; }

  int64_t ViewStart() const { return Start_; }
  int64_t ViewSpan() const { return Span_; }
  // Kept inside the trace; the span is at least kMinSpanNs.
  void SetView(int64_t start, int64_t span);
  void ShowAll();
  // Zooms in (factor < 1) or out about the moment `anchor`, which stays where it is.
  void ZoomBy(double factor, int64_t anchor);
  void ScrollBy(int64_t ns);
  // The moment at x in the widget, and back.
  int64_t TimeAt(double x) const;
  double XOf(int64_t ns) const;

  // A decoded byte as last drawn.
  struct TLabel {
    QRectF Rect;
    QString Text;
    int Frame, Byte;
    bool Miso;
  };
  const std::vector<TLabel>& Labels() const { return Labels_; }

  std::function<void()> OnViewChanged;
  static constexpr int64_t kMinSpanNs = 100;
  static constexpr int kNameWidth = 52;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  double RowTop(int row) const;
  void DrawSignal(class QPainter& p, int row);
  void DrawFrames(class QPainter& p);

  SignalTrace Trace_;
  TDecoding Decoding_;
  // Each of RESET, SCK, MOSI, MISO as (time, level), in time order.
  std::array<std::vector<std::pair<int64_t, bool>>, 4> Levels_;
  int64_t Length_ = 0;
  int64_t Start_ = 0;
  int64_t Span_ = 1000;
  std::vector<TLabel> Labels_;
  int DragX_ = 0;
  int64_t DragStart_ = 0;
};

class TSignalView : public QDialog {
  Q_OBJECT
 public:
  explicit TSignalView(QWidget* parent = nullptr);
  ~TSignalView() override;

  // The device whose instructions name the frames (the bus's).
  std::function<int()> Device;
  // Takes the recording as it stands now, when it has news.
  void Refresh();
  // A new device action begins: the view shows that one from now on.
  void BeginAction();
  // Writes the shown part as a dump; empty when it worked, else why not.
  std::string ExportShown(const std::string& path) const;

  TSignalTraces* Traces = nullptr;
  QScrollBar* Scroll = nullptr;
  QLabel* Info = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void ViewChanged();
  void ExportClicked();
  QTimer Timer_;
  uint64_t Seen_ = ~uint64_t{0};
  bool Syncing_ = false;
};

}  // namespace pinwright
