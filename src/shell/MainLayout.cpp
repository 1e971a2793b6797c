// Compact and expert mode: where the controls stand and how big the window is.
#include "MainUnit.h"

#include <initializer_list>

#include "SignalView.h"

namespace pinwright {

// Can be run again at each change of mode, since it derives the layout from AVRMemHead's place and
// size and AtmelPrgEdit's width, which it leaves alone. The order of steps matters: heights come
// first because the tops are summed from them, and widths come before the lefts that are built on
// them.
void TMainFRM::ApplyExpertMode(bool Expert) {
  // 1. Editor heights.
  AtmelPrgEdit.resize(AtmelPrgEdit.width(), Expert ? 178 : 0);
  AtmelEEpromEdit.resize(AtmelEEpromEdit.width(), Expert ? 57 : 0);
  UserSigByteEd.resize(UserSigByteEd.width(), Expert ? 57 : 0);
  // Hiding alone would not close the gaps, because a hidden widget keeps its geometry; the zero
  // heights set above are what make the rows move together.
  for (THexEditor* e : {&AtmelPrgEdit, &AtmelEEpromEdit, &UserSigByteEd}) e->setVisible(Expert);
  // 2. The button groups.
  for (QGroupBox* g : {&GlobalGb, &ProgramGb, &DataGb, &UserGb, &FusesGb}) g->setVisible(Expert);
  SignalViewAct.setVisible(Expert);
  if (!Expert && SignalView_) SignalView_->hide();
  // 3. Widths.
  AVRDataHead.resize(AVRMemHead.width(), AVRDataHead.height());
  AVRUserHead.resize(AVRMemHead.width(), AVRUserHead.height());
  // The file box takes what the title and the clear button leave of the editor's width: 482 - 115
  // - 21 = 346.
  AtmelMemSel.resize(AtmelPrgEdit.width() - AVRMemHead.width() - ProgMemClrBtn.width(), AtmelMemSel.height());
  AtmelDataSel.resize(AtmelMemSel.width(), AtmelDataSel.height());
  AtmelUserSel.resize(AtmelMemSel.width(), AtmelUserSel.height());
  // 4. Lefts.
  const int left = AVRMemHead.x();
  for (QWidget* w : std::initializer_list<QWidget*>{&AtmelPrgEdit, &AVRDataHead, &AtmelEEpromEdit,
                                                    &AVRUserHead, &UserSigByteEd}) {
    w->move(left, w->y());
  }
  AtmelMemSel.move(left + AVRMemHead.width(), AtmelMemSel.y());
  ProgMemClrBtn.move(AtmelMemSel.x() + AtmelMemSel.width(), ProgMemClrBtn.y());
  DataMemClrBtn.move(ProgMemClrBtn.x(), DataMemClrBtn.y());
  UserMemClrBtn.move(ProgMemClrBtn.x(), UserMemClrBtn.y());
  AtmelDataSel.move(AtmelMemSel.x(), AtmelDataSel.y());
  AtmelUserSel.move(AtmelMemSel.x(), AtmelUserSel.y());
  // 5. Editor widths.
  AtmelEEpromEdit.resize(AtmelPrgEdit.width(), AtmelEEpromEdit.height());
  UserSigByteEd.resize(AtmelPrgEdit.width(), UserSigByteEd.height());
  // 6. Tops, chained downwards.
  auto bottom = [](const QWidget& w) { return w.y() + w.height(); };
  AtmelMemSel.move(AtmelMemSel.x(), AVRMemHead.y());
  ProgMemClrBtn.move(ProgMemClrBtn.x(), AVRMemHead.y());
  // In expert mode the chain gives the program editor at 21, the data title at 21 + 178 = 199, its
  // editor at 220, the user title at 277 and its editor at 298, ending at 355. In compact mode the
  // titles stand at 0, 21 and 42.
  AtmelPrgEdit.move(AtmelPrgEdit.x(), bottom(AVRMemHead));
  AVRDataHead.move(AVRDataHead.x(), bottom(AtmelPrgEdit));
  AtmelDataSel.move(AtmelDataSel.x(), AVRDataHead.y());
  DataMemClrBtn.move(DataMemClrBtn.x(), AVRDataHead.y());
  AtmelEEpromEdit.move(AtmelEEpromEdit.x(), bottom(AVRDataHead));
  AVRUserHead.move(AVRUserHead.x(), bottom(AtmelEEpromEdit));
  AtmelUserSel.move(AtmelUserSel.x(), AVRUserHead.y());
  UserMemClrBtn.move(UserMemClrBtn.x(), AVRUserHead.y());
  UserSigByteEd.move(UserSigByteEd.x(), bottom(AtmelUserSel));
  // 7. The groups and the program-all button.
  if (Expert) {
    const int top = bottom(UserSigByteEd) + 5;
    for (QGroupBox* g : {&GlobalGb, &ProgramGb, &DataGb, &UserGb, &FusesGb}) g->move(g->x(), top);
    // With the groups at 360 the button comes to 360 + 95 + 2 = 457, under the three shorter
    // groups and between the two taller ones.
    EraseProgAllBtn.setGeometry(ProgramGb.x(), bottom(ProgramGb) + 2,
                                UserGb.x() + UserGb.width() - ProgramGb.x(), EraseProgAllBtn.height());
  } else {
    EraseProgAllBtn.setGeometry(5, bottom(UserSigByteEd) + 5, ClientWidth - 10, EraseProgAllBtn.height());
  }
  // 8. Client height; the status bar stands at the bottom.
  const int height = Expert ? bottom(GlobalGb) + Progress.height() + 8 : bottom(EraseProgAllBtn) + 20;
  // In compact mode the button starts at 63 + 5 = 68 and ends at 92, so the height is 112 and the
  // status bar starts at 93. In expert mode it is 480 + 17 + 8 = 505.
  Client_.setFixedSize(ClientWidth, height);
  MainStatus.setGeometry(0, height - 19, ClientWidth, 19);
  // The fixed size of the window includes the menu bar, so the menus must exist before this runs
  // or the client area would come out too short.
  const int menuHeight = menuWidget() != nullptr ? menuWidget()->sizeHint().height() : 0;
  setFixedSize(ClientWidth, menuHeight + height);
  // 9. Status bar and progress bar.
  ArrangeStatusBar();
  // Must follow ArrangeStatusBar, whose panel widths it reads.
  ArrangeProgressBar();
}

void TMainFRM::ArrangeStatusBar() {
  const QRect r = MainStatus.PanelRect(1);
  MainStatus.SetPanelWidth(0, 40);
  MainStatus.SetPanelWidth(2, 45);
  MainStatus.SetPanelWidth(3, ConnectLED.width() + ProgEnableLed.width() + 2);
  // Panel 1 takes the rest of the bar, so the other three widths have to be set before it.
  MainStatus.SetPanelWidth(1, MainStatus.width() - MainStatus.PanelWidth(0) - MainStatus.PanelWidth(2) -
                                  MainStatus.PanelWidth(3));
  ConnectLED.move(MainStatus.width() - ConnectLED.width() - 2, r.top() + 1);
  ProgEnableLed.move(MainStatus.width() - ProgEnableLed.width() - ConnectLED.width() - 2, r.top() + 1);
}

// Fits the bar into panel 1. It also resets the value and hides the bar, so a change of mode
// clears a progress display.
void TMainFRM::ArrangeProgressBar() {
  const QRect r = MainStatus.PanelRect(1);
  Progress.setGeometry(MainStatus.PanelWidth(0) + 1, r.top(), MainStatus.PanelWidth(1) - 3, Progress.height());
  Progress.setValue(0);
  Progress.hide();
}

void TMainFRM::SetEditorsReadOnly(bool Value) {
  for (THexEditor* e : {&AtmelPrgEdit, &AtmelEEpromEdit, &UserSigByteEd}) e->SetReadOnlyView(Value);
}

}  // namespace pinwright
