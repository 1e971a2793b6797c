#include "LinePanel.h"

#include <QLabel>
#include <QPushButton>

#include "Lamp.h"
#include "operations/LineTest.h"

namespace pinwright {

TLinePanel::TLinePanel(QWidget* parent) : QGroupBox(parent) {
  setObjectName(QStringLiteral("LinePanel"));
  const char* const outputs[3] = {"RTS", "DTR", "TxD"};
  for (int i = 0; i < 3; ++i) {
    auto* b = new QPushButton(QString::fromLatin1(outputs[i]), this);
    b->setObjectName(QStringLiteral("LineOut") + QString::fromLatin1(outputs[i]));
    b->setCheckable(true);
    b->setGeometry(6 + i * 38, 16, 36, 21);
    b->setToolTip(QStringLiteral("Sets the line (TxD: the break state); pressed = on"));
    connect(b, &QPushButton::toggled, this, [this, i](bool on) { Toggle(i, on); });
    Outputs[static_cast<size_t>(i)] = b;
  }
  const char* const inputs[4] = {"CTS", "DSR", "RI", "DCD"};
  for (int i = 0; i < 4; ++i) {
    auto* lamp = new TLamp(QColor(0, 200, 0), this);
    lamp->setObjectName(QStringLiteral("LineIn") + QString::fromLatin1(inputs[i]));
    lamp->move(8 + i * 52, 47);
    auto* label = new QLabel(QString::fromLatin1(inputs[i]), this);
    label->setGeometry(24 + i * 52, 44, 30, 18);
    Inputs[static_cast<size_t>(i)] = lamp;
  }
  Timer_.setInterval(kPollMs);
  connect(&Timer_, &QTimer::timeout, this, &TLinePanel::Poll);
}

void TLinePanel::showEvent(QShowEvent* event) {
  QGroupBox::showEvent(event);
  // The dialog shows its port after its children have been shown: the first reading waits
  // for that.
  QTimer::singleShot(0, this, [this] {
    if (isVisible()) Poll();
  });
  Timer_.start();
}

void TLinePanel::hideEvent(QHideEvent* event) {
  Timer_.stop();
  QGroupBox::hideEvent(event);
}

void TLinePanel::Poll() {
  const bool busy = Busy && Busy();
  TsISPBus* bus = busy || !LineBus ? nullptr : LineBus();
  const auto states = bus ? ReadInputStates(*bus) : std::nullopt;
  const bool lit[4] = {states && states->CTS, states && states->DSR, states && states->RI, states && states->DCD};
  for (size_t i = 0; i < 4; ++i) Inputs[i]->SetState(lit[i]);
  for (QPushButton* b : Outputs) b->setEnabled(bus != nullptr);
}

void TLinePanel::Toggle(int output, bool on) {
  if (Busy && Busy()) return;
  TsISPBus* bus = LineBus ? LineBus() : nullptr;
  static constexpr TsDataOut kLines[3] = {csRTS, csDTR, csTXD};
  if (bus) bus->SetPortLine(kLines[output], on);
  Poll();
}

}  // namespace pinwright
