// The controls of the client area: the three memory rows, the button groups, the status bar.
#include "MainUnit.h"

#include "MainUnitParts.h"
#include "WindowFit.h"

namespace pinwright {

namespace {

const char* const ProgModeHint = " Programmingmode is active ";

}  // namespace

// Moves the button into its group, copies the action's caption and picture onto it, and adds it to
// PushButtons_, the list SetButtonsEnabled walks. The copy is made once: a later change to the
// action's text or icon does not reach the button.
void TMainFRM::BindButton(QPushButton& button, QAction& action, QWidget& group, int top) {
  button.setParent(&group);
  button.setGeometry(5, top, 83, 21);
  button.setText(action.text());
  button.setIconSize(QSize(16, 16));
  button.setAutoDefault(false);
  ShowPictureIfRoom(button, action.icon());
  // The action is also the connection's context, so the connection ends with it and the captured
  // reference is not used after that. A trigger on a disabled action does nothing, even while the
  // button itself is enabled.
  connect(&button, &QPushButton::clicked, &action, [&action] { action.trigger(); });
  PushButtons_.push_back(&button);
}

// Needs BuildActions to have run, because captions and icons are read from the actions here. Many
// positions set below are provisional; ApplyExpertMode works out the final ones from the sizes.
void TMainFRM::BuildControls() {
  setCentralWidget(&Client_);
  setWindowIcon(WindowIcon());
  setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
  setFont(LayoutFont());
  ProgressDlg.setFont(LayoutFont());

  struct Row {
    QLineEdit& Head;
    const char* HeadName;
    const char* Text;
    TFileBox& Sel;
    const char* SelName;
    QAction& Load;
    QToolButton& Clr;
    const char* ClrName;
    QAction& Clear;
    THexEditor& Edit;
    const char* EditName;
    TBufferPane& Pane;
  };
  Row rows[] = {
      {AVRMemHead, "AVRMemHead", "1  Program Memory", AtmelMemSel, "AtmelMemSel", LoadProgMemAct,
       ProgMemClrBtn, "ProgMemClrBtn", ClearProgMemFileAct, AtmelPrgEdit, "AtmelPrgEdit", ProgPane},
      {AVRDataHead, "AVRDataHead", "2  Data Memory", AtmelDataSel, "AtmelDataSel", LoadDataMemAct,
       DataMemClrBtn, "DataMemClrBtn", ClearDataMemFileAct, AtmelEEpromEdit, "AtmelEEpromEdit", DataPane},
      {AVRUserHead, "AVRUserHead", "3  User Signature", AtmelUserSel, "AtmelUserSel", LoadUserMemAct,
       UserMemClrBtn, "UserMemClrBtn", ClearUserMemFileAct, UserSigByteEd, "UserSigByteEd", UserPane},
  };
  int top = 0;
  // The title bars go to tops 0, 21 and 42, and each editor starts with height 0 just under its
  // title. The real editor heights follow after the loop, and ApplyExpertMode then chains the rows
  // so they do not overlap.
  for (Row& r : rows) {
    r.Head.setObjectName(QString::fromLatin1(r.HeadName));
    r.Head.setText(QString::fromLatin1(r.Text));
    r.Head.setReadOnly(true);
    r.Head.setEnabled(false);
    r.Head.setGeometry(3, top, 115, 21);
    r.Sel.setObjectName(QString::fromLatin1(r.SelName));
    r.Sel.setGeometry(118, top, 330, 21);
    r.Sel.SetAction(&r.Load);
    r.Clr.setObjectName(QString::fromLatin1(r.ClrName));
    r.Clr.setGeometry(448, top, 21, 21);
    r.Clr.setIcon(r.Clear.icon());
    r.Clr.setIconSize(QSize(16, 16));
    r.Clr.setFocusPolicy(Qt::NoFocus);
    r.Clr.setToolTip(QStringLiteral("Clear"));
    // The pointer to the action is copied into the lambda. Capturing r instead would leave a
    // reference into the local rows array, which is gone when this method returns.
    connect(&r.Clr, &QToolButton::clicked, &r.Clear, [a = &r.Clear] { a->trigger(); });
    r.Edit.setObjectName(QString::fromLatin1(r.EditName));
    r.Edit.setGeometry(3, top + 21, 482, 0);
    // 0xFF is what erased AVR flash and EEPROM cells read as.
    r.Pane.SetFillByte(0xFF);
    r.Pane.SetReadOnlyView(true);
    r.Edit.SetPane(&r.Pane);
    top += 21;
  }
  AtmelPrgEdit.resize(482, 178);
  AtmelEEpromEdit.resize(482, 57);
  UserSigByteEd.resize(482, 57);

  struct Group {
    QGroupBox& Box;
    const char* Name;
    int Left;
    int Height;
  };
  // The boxes are 93 wide and stand 96 apart, which leaves a gap of 3. The height follows the
  // button count: four buttons end at 16 + 25 * 3 + 21 = 112 inside 120, three end at 16 + 25 * 2
  // + 21 = 87 inside 95.
  Group groups[] = {{GlobalGb, "GlobalGb", 5, 120},
                    {ProgramGb, "ProgramGb", 101, 95},
                    {DataGb, "DataGb", 197, 95},
                    {UserGb, "UserGb", 293, 95},
                    {FusesGb, "FusesGb", 389, 120}};
  for (Group& g : groups) {
    g.Box.setObjectName(QString::fromLatin1(g.Name));
    g.Box.setGeometry(g.Left, 360, 93, g.Height);
  }
  struct Btn {
    QPushButton& Button;
    const char* Name;
    QAction& Action;
    QGroupBox& Box;
    // Place in the group counted from 0 at the top; two buttons of one box with the same index
    // would cover each other.
    int Index;
  };
  Btn buttons[] = {
      {ResetBtn, "ResetBtn", ResetAct, GlobalGb, 0},
      {ProgEnableBtn, "ProgEnableBtn", ProgEnableAct, GlobalGb, 1},
      {EraseBtn, "EraseBtn", EraseAct, GlobalGb, 2},
      {SignatureBtn, "SignatureBtn", ReadSignatureAct, GlobalGb, 3},
      {ReadPageBtn, "ReadPageBtn", ReadMemPageAct, ProgramGb, 0},
      {WritePageBtn, "WritePageBtn", WriteMemPageAct, ProgramGb, 1},
      {Button3, "Button3", VerifyProgMemAct, ProgramGb, 2},
      {ReadDPageBtn, "ReadDPageBtn", ReadDataPageAct, DataGb, 0},
      {WriteDPageBtn, "WriteDPageBtn", WriteDataPageAct, DataGb, 1},
      {Button4, "Button4", VerifyDataMemAct, DataGb, 2},
      {ReadUserSigBtn, "ReadUserSigBtn", ReadUserPageAct, UserGb, 0},
      {WriteUserSigBtn, "WriteUserSigBtn", WriteUserPageAct, UserGb, 1},
      {Button5, "Button5", VerifyUserMemAct, UserGb, 2},
      {Button1, "Button1", ReadUserFusesAct, FusesGb, 0},
      {Button6, "Button6", WriteUserFusesAct, FusesGb, 1},
      {Button2, "Button2", ReadLockBitsAct, FusesGb, 2},
      {Button7, "Button7", WriteLockBitsAct, FusesGb, 3},
  };
  for (Btn& b : buttons) {
    b.Button.setObjectName(QString::fromLatin1(b.Name));
    BindButton(b.Button, b.Action, b.Box, 16 + 25 * b.Index);
  }
  EraseProgAllBtn.setObjectName(QStringLiteral("EraseProgAllBtn"));
  EraseProgAllBtn.setText(ProgAllAct.text());
  EraseProgAllBtn.setAutoDefault(false);
  EraseProgAllBtn.setGeometry(5, 68, 476, 24);
  // Its narrowest width (expert mode) decides whether the picture fits.
  EraseProgAllBtn.resize(285, 24);
  // The width of 285 is what ApplyExpertMode gives this button in expert mode: from the left of
  // ProgramGb at 101 to the right edge of UserGb at 293 + 93 = 386. A change to the group
  // positions has to be carried over to this number.
  ShowPictureIfRoom(EraseProgAllBtn, ProgAllAct.icon());
  EraseProgAllBtn.resize(476, 24);
  connect(&EraseProgAllBtn, &QPushButton::clicked, &ProgAllAct, [this] { ProgAllAct.trigger(); });
  // This button belongs to no group and does not go through BindButton, so it is listed by hand;
  // otherwise SetButtonsEnabled would pass it over.
  PushButtons_.push_back(&EraseProgAllBtn);

  MainStatus.setObjectName(QStringLiteral("MainStatus"));
  MainStatus.setGeometry(0, 93, ClientWidth, 19);
  MainStatus.SetPanelText(0, "Status");
  Progress.setObjectName(QStringLiteral("Progress"));
  Progress.setTextVisible(false);
  Progress.resize(300, 17);
  Progress.hide();
  ConnectLED.setObjectName(QStringLiteral("ConnectLED"));
  ConnectLED.setToolTip(QString::fromLatin1(ConnectHint));
  ProgEnableLed.setObjectName(QStringLiteral("ProgEnableLed"));
  ProgEnableLed.setToolTip(QString::fromLatin1(ProgModeHint));
}

}  // namespace pinwright
