// The two lamps of the status bar and the program's tooltips.
#include "MainUnit.h"

#include <QApplication>

#include "MainUnitParts.h"
#include "QtText.h"

namespace pinwright {

namespace {

// How long a tooltip stays up, for every window of the program.
constexpr int HintHidePause = 65535;

}  // namespace

void TMainFRM::BusOpenDevice() {
  ConnectLED.SetState(true);
  UpdateConnectHint();
}

void TMainFRM::BusCloseDevice() {
  ConnectLED.SetState(false);
  UpdateConnectHint();
}

void TMainFRM::UpdateConnectHint() {
  if (Impl_->Bus == nullptr || Impl_->Bus->IsOpen()) {
    ConnectLED.setToolTip(QString::fromLatin1(ConnectHint));
    return;
  }
  // The lamp is off: say why, so the user can fix the port name, permissions or cabling.
  std::string why = Impl_->Bus->LastOpenErrorText();
  std::string hint = " Programmer is not connected: " + Impl_->Bus->Port();
  if (!why.empty()) hint += ": " + why;
  ConnectLED.setToolTip(Q(hint + " "));
}

bool TMainFRM::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    if (watched == &ConnectLED) UpdateConnectHint();
    // A widget that asks for no duration of its own gets the program's.
    auto* w = qobject_cast<QWidget*>(watched);
    if (w != nullptr && w->toolTipDuration() < 0) w->setToolTipDuration(HintHidePause);
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace pinwright
