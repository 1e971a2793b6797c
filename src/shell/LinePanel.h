#pragma once
// The line panel of the setup dialog: the port's three outputs (RTS, DTR, TxD held in break)
// as toggle buttons and its four inputs (CTS, DSR, RI, DCD) as lamps that follow the port a
// few times a second while the panel is visible. With a loopback plug or a meter the user
// sees each line work. Nothing is read while it is hidden.
#include <QGroupBox>
#include <QTimer>

#include <array>
#include <functional>

#include "bus/AVRProgTool.h"

class QLabel;
class QPushButton;

namespace pinwright {

class TLamp;

class TLinePanel : public QGroupBox {
  Q_OBJECT
 public:
  explicit TLinePanel(QWidget* parent);

  // The bus whose port the panel shows, opened; nullptr when there is none (the lamps go dark).
  std::function<TsISPBus*()> LineBus;
  // While a device action runs the panel keeps its hands off the lines.
  std::function<bool()> Busy;
  static constexpr int kPollMs = 250;

  // One reading of the inputs (what the timer does).
  void Poll();
  bool Polling() const { return Timer_.isActive(); }

  std::array<QPushButton*, 3> Outputs{};  // RTS, DTR, TxD
  std::array<TLamp*, 4> Inputs{};         // CTS, DSR, RI, DCD

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Toggle(int output, bool on);
  QTimer Timer_;
};

}  // namespace pinwright
