#pragma once
// A small round status lamp with a colour when lit and a hint.
#include <QColor>
#include <QWidget>

namespace pinwright {

class TLamp : public QWidget {
  Q_OBJECT
 public:
  TLamp(QColor onColor, QWidget* parent = nullptr);

  bool State() const { return On_; }
  void SetState(bool on);
  QColor OnColor() const { return OnColor_; }

  QSize sizeHint() const override { return QSize(13, 13); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor OnColor_;
  bool On_ = false;
};

}  // namespace pinwright
