#pragma once
// THexEditor shows one memory pane (a TBufferPane of the device actions).
//
// The editor never owns the bytes; it reads them through its pane and paints only the
// rows that are visible, so a pane of 64 KiB scrolls as fast as one of 64 bytes.
#include <QAbstractScrollArea>
#include <QColor>

#include <optional>

#include "operations/OperationHost.h"

namespace pinwright {

// A hex view: 16 bytes a row, an offset gutter, a ruler, a character column, fixed-pitch
// font and a vertical scroll bar only. In the read-only view the user can select and
// scroll; otherwise hex digits typed over the selected byte change it.
class THexEditor : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int BytesPerRow = 16;
  static constexpr int GutterWidth = 40;

  explicit THexEditor(QWidget* parent = nullptr);
  ~THexEditor() override;

  // The pane shown (not owned; null shows nothing). The editor takes the pane's
  // OnChange and OnSelect events; the pane's read-only view decides whether the user
  // may type over bytes.
  void SetPane(TBufferPane* pane);
  TBufferPane* Pane() const { return Pane_; }

  bool ReadOnlyView() const;
  void SetReadOnlyView(bool v);

  // Selects byte i and scrolls its row into view.
  void SelectByte(int i);
  int SelStart() const { return Sel_; }

  // Re-reads the pane's size and repaints.
  void Refresh();

  int RowHeight() const { return Metrics().RowHeight; }
  // The ruler above the rows; the rows below it fill the visible area exactly.
  int RulerHeight() const;
  int FirstVisibleRow() const;
  int VisibleRows() const;
  // Rows painted by the last paint event (the benchmarks check that it is only these).
  int LastPaintedRows() const { return LastPaintedRows_; }

  QColor ChangedColor{128, 0, 0};           // maroon
  QColor ChangedBackground{255, 255, 168};  // light yellow
  QColor EvenColumnColor{0, 0, 255};        // blue
  QColor OddColumnColor{0, 0, 128};         // navy

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  int Rows() const;
  int Size() const;
  void UpdateScrollRange();
  void EnsureVisible(int i);
  void MoveSelection(int to);
  int HexX(int column) const;
  int CharX(int column) const;

  TBufferPane* Pane_ = nullptr;
  int Sel_ = -1;
  bool HighNibble_ = true;
  // Measured in the editor's font when first needed: an editor that stays hidden (the
  // compact window) never loads its fixed-pitch face, which costs the start-up time.
  struct TMetrics {
    int CharWidth;
    int RowHeight;
    int CellWidth;
  };
  const TMetrics& Metrics() const;
  mutable std::optional<TMetrics> Metrics_;
  bool RangePending_ = false;  // the scroll range waits for the first showing
  int LastPaintedRows_ = 0;
};

}  // namespace pinwright
