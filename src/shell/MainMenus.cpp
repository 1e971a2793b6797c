// The one list of actions and the menus built from it.
#include "MainUnit.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>

namespace pinwright {

namespace {

// The application's style, with the menu bar's separators in use.
class TSeparatedMenuBarStyle : public QProxyStyle {
 public:
  // A proxy style takes ownership of the style it wraps. A fresh style of the same name is
  // therefore created, so that the application's own style object does not end up owned by the
  // menu bar.
  TSeparatedMenuBarStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    // A single hint is answered differently; the others go on to the wrapped style, so the bar
    // keeps its usual look.
    if (hint == SH_DrawMenuBarSeparator) return 1;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

}  // namespace

// Sets up the actions that the menus, buttons and file boxes share. It has to run before
// BuildControls, which copies captions and icons from them. The captions also serve as button
// texts, file box texts and file dialog titles, so a change here shows in several places.
void TMainFRM::BuildActions() {
  auto def = [this](QAction& a, const char* name, const char* caption, const char* category,
                    int image, void (TMainFRM::*handler)()) {
    a.setParent(this);
    a.setObjectName(QString::fromLatin1(name));
    a.setText(QString::fromLatin1(caption));
    // An image of -1 means no picture. ImageIcon gives an empty icon for a number it does not
    // know, so a new number also needs a case there.
    if (image >= 0) a.setIcon(ImageIcon(image));
    a.setIconVisibleInMenu(true);
    ActionList_.push_back({&a, name, category, image});
    if (handler != nullptr) {
      // The handler pointer is captured by value because def's parameters are long gone when the
      // action fires. The call goes through RunGuarded, so a handler added to this list gets the
      // same treatment as the others.
      connect(&a, &QAction::triggered, this, [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
    } else {
      a.setEnabled(false);  // an action without a handler cannot be chosen
    }
  };
  // QAction shows "&&" as one "&", as the captions expect.
  def(ReadMemPageAct, "ReadMemPageAct", "Read", "Device", 33, &TMainFRM::ReadMemPageActExecute);
  def(WriteMemPageAct, "WriteMemPageAct", "Write", "Device", 34, &TMainFRM::WriteMemPageActExecute);
  def(ReadDataPageAct, "ReadDataPageAct", "Read", "Device", 33, &TMainFRM::ReadDataPageActExecute);
  def(WriteDataPageAct, "WriteDataPageAct", "Write", "Device", 34, &TMainFRM::WriteDataPageActExecute);
  def(ReadUserPageAct, "ReadUserPageAct", "Read", "Device", 33, &TMainFRM::ReadUserPageActExecute);
  def(WriteUserPageAct, "WriteUserPageAct", "Write", "Device", 34, &TMainFRM::WriteUserPageActExecute);
  // Has no picture, so its button shows the caption alone.
  def(ProgEnableAct, "ProgEnableAct", "ProgMode", "Device", -1, &TMainFRM::ProgEnableActExecute);
  def(ResetAct, "ResetAct", "Chip Reset", "Device", 36, &TMainFRM::ResetActExecute);
  def(EraseAct, "EraseAct", "Chip Erase", "Device", 37, &TMainFRM::EraseActExecute);
  def(CalibrateAct, "CalibrateAct", "Calibrate", "Device", 38, &TMainFRM::CalibrateActExecute);
  def(ReadSignatureAct, "ReadSignatureAct", "Read Sig", "Device", 33, &TMainFRM::ReadSignatureActExecute);
  def(ReadUserFusesAct, "ReadUserFusesAct", "Read Fuses", "Device", 33, &TMainFRM::ReadUserFusesActExecute);
  def(WriteUserFusesAct, "WriteUserFusesAct", "Write Fuses", "Device", 34, &TMainFRM::WriteUserFusesActExecute);
  def(ReadLockBitsAct, "ReadLockBitsAct", "Read LockBits", "Device", 33, &TMainFRM::ReadLockBitsActExecute);
  def(WriteLockBitsAct, "WriteLockBitsAct", "Write LockBits", "Device", 34, &TMainFRM::WriteLockBitsActExecute);
  def(VerifyProgMemAct, "VerifyProgMemAct", "Verify", "Device", 35, &TMainFRM::VerifyProgMemActExecute);
  def(VerifyDataMemAct, "VerifyDataMemAct", "Verify", "Device", 35, &TMainFRM::VerifyDataMemActExecute);
  def(VerifyUserMemAct, "VerifyUserMemAct", "Verify", "Device", 35, &TMainFRM::VerifyUserMemActExecute);
  def(ProgAllAct, "ProgAllAct", "Erase && Program All", "Device", 40, &TMainFRM::ProgAllActExecute);
  def(LoadProgMemAct, "LoadProgMemAct", "Load Program Memory", "Files", 27, &TMainFRM::LoadProgMemActExecute);
  def(LoadDataMemAct, "LoadDataMemAct", "Load Data Memory", "Files", 27, &TMainFRM::LoadDataMemActExecute);
  def(LoadUserMemAct, "LoadUserMemAct", "Load User Signature", "Files", 27, &TMainFRM::LoadUserMemActExecute);
  // The three clear actions have no caption: their buttons in the memory rows use just the icon
  // and carry a tooltip of their own.
  def(ClearProgMemFileAct, "ClearProgMemFileAct", "", "Files", 28, &TMainFRM::ClearProgMemFileActExecute);
  def(ClearDataMemFileAct, "ClearDataMemFileAct", "", "Files", 28, &TMainFRM::ClearDataMemFileActExecute);
  def(ClearUserMemFileAct, "ClearUserMemFileAct", "", "Files", 28, &TMainFRM::ClearUserMemFileActExecute);
  def(SaveProgMemAct, "SaveProgMemAct", "Save Program Memory", "Files", 29, &TMainFRM::SaveProgMemActExecute);
  def(SaveDataMemAct, "SaveDataMemAct", "Save Data Memory", "Files", 29, &TMainFRM::SaveDataMemActExecute);
  def(SaveUserSigAct, "SaveUserSigAct", "Save User Signature", "Files", 29, &TMainFRM::SaveUserSigActExecute);
  def(ExitAct, "ExitAct", "Exit", "", 30, &TMainFRM::ExitActExecute);
  def(CallSetupAct, "CallSetupAct", "Setup", "", 32, &TMainFRM::CallSetupActExecute);
  // Passed without a handler because its check mark needs special care. def therefore disables it,
  // and the lines after the list enable and connect it by hand.
  def(SetExpertAct, "SetExpertAct", "ExpertMode", "", 18, nullptr);
  def(AboutAct, "AboutAct", "About", "", 2, &TMainFRM::AboutActExecute);
  def(ClearRegistryAct, "ClearRegistryAct", "Clear Registry", "", -1, nullptr);
  // This action and the next are put in no menu by BuildMenus and bound to no button by
  // BuildControls; they are reached through the action itself or its entry in ActionList_.
  def(DisableButtonsAct, "DisableButtonsAct", "", "", -1, &TMainFRM::DisableButtonsActExecute);
  def(EnableButtonsAct, "EnableButtonsAct", "EnableButtonsAct", "", -1, &TMainFRM::EnableButtonsActExecute);

  // A checkable action flips its own mark before it fires; the handler does the flip.
  SetExpertAct.setEnabled(true);
  SetExpertAct.setCheckable(true);
  connect(&SetExpertAct, &QAction::triggered, this, [this] {
    // Undoes Qt's own flip so that SetExpertActExecute starts from the state before the click. For
    // example, with the mark off, the click turns it on, this line turns it off again, and the
    // handler then sees it off. setChecked does not emit triggered, so this slot is not entered a
    // second time.
    SetExpertAct.setChecked(!SetExpertAct.isChecked());
    RunGuarded([this] { SetExpertActExecute(); });
  });
}

// The menus hold the same action objects that the buttons trigger, so both ways lead to one
// handler, and enabling or renaming an action shows in its menu entry at once. Run it before
// ApplyExpertMode, which adds the menu bar's height to the window.
void TMainFRM::BuildMenus() {
  QMenuBar* bar = menuBar();
  FilesMenu = bar->addMenu(QStringLiteral("Files"));
  FilesMenu->addAction(&LoadProgMemAct);
  FilesMenu->addAction(&LoadDataMemAct);
  FilesMenu->addAction(&LoadUserMemAct);
  FilesMenu->addSeparator();
  FilesMenu->addAction(&SaveProgMemAct);
  FilesMenu->addAction(&SaveDataMemAct);
  FilesMenu->addAction(&SaveUserSigAct);
  FilesMenu->addSeparator();
  FilesMenu->addAction(&ExitAct);

  FunctionsMenu = bar->addMenu(QStringLiteral("Functions"));
  // In compact mode the last entry, SignalViewAct, is invisible, which leaves the separator before
  // it at the end; Qt would otherwise hide a separator in that place.
  FunctionsMenu->setSeparatorsCollapsible(false);  // it ends with a separator
  FunctionsMenu->addAction(&ResetAct);
  FunctionsMenu->addAction(&ProgEnableAct);
  FunctionsMenu->addSeparator();
  ProgramMemoryMenu = FunctionsMenu->addMenu(ImageIcon(39), QStringLiteral("Program Memory"));
  ProgramMemoryMenu->addAction(&ReadMemPageAct);
  ProgramMemoryMenu->addAction(&WriteMemPageAct);
  ProgramMemoryMenu->addAction(&VerifyProgMemAct);
  DataMemoryMenu = FunctionsMenu->addMenu(QStringLiteral("Data Memory"));
  DataMemoryMenu->addAction(&ReadDataPageAct);
  DataMemoryMenu->addAction(&WriteDataPageAct);
  DataMemoryMenu->addAction(&VerifyDataMemAct);
  UserSignatureMenu = FunctionsMenu->addMenu(QStringLiteral("User Signature"));
  UserSignatureMenu->addAction(&ReadSignatureAct);
  UserSignatureMenu->addAction(&WriteUserPageAct);
  UserSignatureMenu->addAction(&VerifyUserMemAct);
  FunctionsMenu->addSeparator();
  // Expert mode: the signals of the last device action.
  SignalViewAct.setText(QStringLiteral("Signals"));
  SignalViewAct.setObjectName(QStringLiteral("SignalViewAct"));
  // Starts hidden; ApplyExpertMode shows it in expert mode and hides it again in compact mode.
  SignalViewAct.setVisible(false);
  // Connected directly and not through def, so this action has no entry in ActionList_ and its
  // slot does not run through RunGuarded.
  connect(&SignalViewAct, &QAction::triggered, this, [this] { ShowSignalView(); });
  FunctionsMenu->addAction(&SignalViewAct);

  ConfigMenu = bar->addMenu(QStringLiteral("Config"));
  ConfigMenu->addAction(&CallSetupAct);
  ConfigMenu->addAction(&SetExpertAct);

  HelpMenu = bar->addMenu(QStringLiteral("Help"));
  HelpMenu->addAction(&AboutAct);
  HelpMenu->addSeparator();
  HelpMenu->addAction(&ClearRegistryAct);
}

// Index counts the bar's entries from 0, and an index outside the bar is ignored. With Files,
// Functions, Config and Help in the bar, 3 moves Help to the right end. The inserted separator is
// itself an entry, so after that call Help has index 4.
void TMainFRM::RightJustifyMenuItem(int Index) {
  QMenuBar* bar = menuBar();
  const QList<QAction*> items = bar->actions();
  if (Index < 0 || Index >= items.size()) return;
  // A menu bar whose style asks for separators puts the items after one at its right end;
  // they stay in the bar's keyboard order, so the arrow keys reach them.
  if (bar->style()->styleHint(QStyle::SH_DrawMenuBarSeparator, nullptr, bar) == 0) {
    // Reached just when the bar's style does not use separators yet, so a second call does not
    // wrap the style again.
    auto* style = new TSeparatedMenuBarStyle;
    // setStyle does not take ownership, so the bar is made the parent and frees the style along
    // with itself.
    style->setParent(bar);
    bar->setStyle(style);
  }
  // The separator goes in front of the chosen entry, so the entries after it move to the right as
  // well.
  bar->insertSeparator(items[Index]);
  bar->update();
}

}  // namespace pinwright
