#pragma once
// The main window's status bar.
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <string>

namespace pinwright {

// The status bar: four panels drawn side by side, texts set by index.
class TStatusPanels : public QWidget {
  Q_OBJECT
 public:
  explicit TStatusPanels(QWidget* parent = nullptr);
  static constexpr int PanelCount = 4;
  std::string PanelText(int i) const;
  void SetPanelText(int i, const std::string& text);
  int PanelWidth(int i) const;
  void SetPanelWidth(int i, int w);
  // The rectangle of panel i in the bar's own coordinates.
  QRect PanelRect(int i) const;
  // The panel at a point of the bar, -1 outside every panel.
  int PanelAt(const QPoint& point) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A panel's tooltip is its whole text, which the panel may cut ("/dev…", "ftdi:…").
  bool event(QEvent* event) override;

 private:
  std::string Texts_[PanelCount];
  int Widths_[PanelCount] = {40, 300, 45, 30};
};

}  // namespace pinwright
