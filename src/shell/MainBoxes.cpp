// The message boxes the device actions ask for, centred over the window.
#include "MainUnit.h"

#include <QApplication>
#include <QTimer>

#include "QtText.h"
#include "WindowFit.h"

namespace pinwright {

int TMainFRM::ShowMessageBox(const TMessageBoxRequest& req) {
  // The posted event reaches the window from the box's own loop, once the box is open.
  QCoreApplication::postEvent(this, new QEvent(CenterBoxEvent));
  BoxCaption = req.Caption;
  QMessageBox::Icon icon = req.Icon == biWarning ? QMessageBox::Warning
                           : req.Icon == biError ? QMessageBox::Critical
                                                 : QMessageBox::Information;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  if (req.Buttons == bbOkCancel) buttons = QMessageBox::Ok | QMessageBox::Cancel;
  if (req.Buttons == bbAbortRetryIgnore) buttons = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
  QMessageBox box(icon, Q(req.Caption), Q(req.Text), buttons, req.OwnedByMainWindow ? this : nullptr);
  if (req.TopMost) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  if (req.Buttons == bbAbortRetryIgnore) box.setEscapeButton(QMessageBox::Abort);
  if (OnBoxShown) {
    TMessageBoxRequest copy = req;
    QTimer::singleShot(0, &box, [this, &box, copy] { OnBoxShown(box, copy); });
  }
  const int pressed = box.exec();
  switch (pressed) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Cancel: return mrCancel;
    case QMessageBox::Abort: return mrAbort;
    case QMessageBox::Retry: return mrRetry;
    case QMessageBox::Ignore: return mrIgnore;
    default:
      // Closed some other way: the safe answer of each box.
      return req.Buttons == bbOk ? mrOk : req.Buttons == bbOkCancel ? mrCancel : mrAbort;
  }
}

void TMainFRM::ShowErrorBox(const std::string& text) {
  // The application's own error box carries the application title.
  TMessageBoxRequest box;
  box.Text = text;
  box.Caption = AppTitle();
  box.Icon = biError;
  box.Buttons = bbOk;
  box.OwnedByMainWindow = true;
  ShowMessageBox(box);
}

bool TMainFRM::event(QEvent* event) {
  if (event->type() == CenterBoxEvent) {
    CenterMessageBox();
    return true;
  }
  return QMainWindow::event(event);
}

void TMainFRM::CenterMessageBox() {
  QWidget* found = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && qobject_cast<QMessageBox*>(w) != nullptr && w->windowTitle() == Q(BoxCaption)) {
      found = w;
      break;
    }
  }
  if (found == nullptr) return;
  // Centred over the window, then kept inside the screen area windows may take.
  PlaceOverOnceFramed(*found, this);
}

}  // namespace pinwright
