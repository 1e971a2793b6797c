// The main window's making, showing and going: its parts built, the bus opened, the
// settings loaded on the first showing and saved as it goes. The other rooms of the window
// are the Main*.cpp files beside this one.
#include "MainUnit.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QSpinBox>
#include <QTimer>

#include "support/IniTools.h"
#include "support/ProgramData.h"

#include "CommandLine.h"
#include "Keyboard.h"
#include "MainUnitParts.h"
#include "SetupUnit.h"

namespace pinwright {

int ExitCodeOf(uint8_t RunResult) {
  switch (RunResult) {
    case 1: return 1;
    case 2: return 2;
    case 0:
    case 3: return 0;
    default: return 3;
  }
}

TMainFRM::TMainFRM(QWidget* parent)
    : QMainWindow(parent),
      Client_(this),
      AVRMemHead(&Client_, true),
      AVRDataHead(&Client_, true),
      AVRUserHead(&Client_, true),
      AtmelMemSel(&Client_),
      AtmelDataSel(&Client_),
      AtmelUserSel(&Client_),
      ProgMemClrBtn(&Client_),
      DataMemClrBtn(&Client_),
      UserMemClrBtn(&Client_),
      AtmelPrgEdit(&Client_),
      AtmelEEpromEdit(&Client_),
      UserSigByteEd(&Client_),
      GlobalGb(QStringLiteral(" Chip "), &Client_),
      ProgramGb(QStringLiteral(" Program "), &Client_),
      DataGb(QStringLiteral(" Data "), &Client_),
      UserGb(QStringLiteral(" User "), &Client_),
      FusesGb(QStringLiteral(" Fuses "), &Client_),
      EraseProgAllBtn(&Client_),
      MainStatus(&Client_),
      Progress(&MainStatus),
      ConnectLED(QColor(0, 255, 0), &MainStatus),
      ProgEnableLed(QColor(0, 96, 255), &MainStatus),
      ProgressDlg(this),
      Impl_(std::make_unique<TImpl>()) {
  setObjectName(QStringLiteral("MainFrm"));
  // Paths in the system's own spelling (backslashes on Windows), as shown, stored and passed on.
  ProgramFile = QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdString();
  const QStringList args = QCoreApplication::arguments();
  for (int i = 1; i < args.size(); ++i) Arguments.push_back(args[i].toStdString());
  BuildActions();
  BuildMenus();
  BuildControls();
  FormCreate();
}

TMainFRM::~TMainFRM() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
  if (!Destroyed_) FormDestroy();
}

TsISPBus& TMainFRM::Bus() { return *Impl_->Bus; }
TData& TMainFRM::Data() { return ProgData; }
TDeviceActions& TMainFRM::Actions() { return *Impl_->Actions; }
THexFile& TMainFRM::Loader() { return *Impl_->Loader; }

void TMainFRM::SetSetupForm(TSetupFRM* setup) {
  Setup_ = setup;  // a guarded pointer: it turns null when the dialog goes first
  OnCalibrateSCKTime = nullptr;
  if (setup == nullptr) return;
  setup->OnSetEditorsReadOnly = [this](bool v) { SetEditorsReadOnly(v); };
  setup->OnReportCaption = [this](const std::string& name) { ReportMessage(name, rkCaption); };
  setup->OnReportPort = [this](const std::string& port) {
    ReportMessage(port, rkPort);
    UpdateConnectHint();
  };
  // The dialog's errors go through the window's own box, and it applies nothing mid-transfer.
  setup->OnShowError = [this](const std::string& text) { ShowErrorBox(text); };
  setup->OnDeviceBusy = [this] { return Actions().Busy(); };
  setup->BindCalibrateAction(&CalibrateAct);
  OnCalibrateSCKTime = [this]() -> int {
    if (Setup_ == nullptr || Setup_->SCKTimeSpin == nullptr) return Bus().SCKPulse();
    return Setup_->SCKTimeSpin->value();
  };
}

TSetupFRM* TMainFRM::Setup() const { return Setup_.data(); }

int TMainFRM::ClientHeight() const { return Client_.height(); }

// ---- create, show, destroy ------------------------------------------------------------

void TMainFRM::FormCreate() {
  // 1. The progress dialog component.
  ProgressDlg.SetProgressStep(1);
  ProgressDlg.OnCancel = [this] { ProgressCancel(); };
  // 2. File dialogs without an initial folder open in the working directory: see
  //    AskFileName. 3. The last menu at the right end.
  RightJustifyMenuItem(static_cast<int>(menuBar()->actions().size()) - 1);
  FocusMenuBarOnF10(*this);
  // 4. The settings root.
  SetRegRootKey(HKEY_CURRENT_USER);
  // 5. Version information of the program file, 6. caption and title from it.
  ReadFileVersionInfo(ProgramFile, VersionInfo);
  // The actions need the bus and Loader; both are created here and live with the window.
  Impl_->Loader = Impl_->Components.Adopt(std::make_unique<THexFile>(&Impl_->Components));
  Impl_->Bus = Impl_->Components.Adopt(std::make_unique<TsISPBus>(&Impl_->Components));
  Impl_->Actions = std::make_unique<TDeviceActions>(*Impl_->Bus, *Impl_->Loader, ProgData, *this);
  ReportMessage("", rkCaption);
  // 7. Uncovered HEX addresses read as erased memory.
  Impl_->Loader->SetUnusedBytes(255);
  // 8. Tooltips of every window (the setup dialog's as well) stay up for 65535 ms; Qt
  //    shows the next one at once while one is up. See eventFilter.
  qApp->installEventFilter(this);
  // 9. The bus on COM1 with device 9; a failed open shows nothing, the lamp stays off.
  TsISPBus& bus = *Impl_->Bus;
  bus.RefreshCOMPorts();
  bus.SetDevice(9);
  bus.SetPort("COM1");
  bus.OnOpenDevice = [this](TComponent*) { BusOpenDevice(); };
  bus.OnCloseDevice = [this](TComponent*) { BusCloseDevice(); };
  bus.Open();
  UpdateConnectHint();
}

// The show handler runs as the window is about to appear, before it is placed on the
// screen: a position set there (the stored Left and Top) is then taken as the frame's,
// just as x() and y() report it at exit, so the window does not creep between runs.
void TMainFRM::setVisible(bool visible) {
  if (visible && !Shown_) {
    Shown_ = true;
    RunGuarded([this] { FormShow(); });
  }
  QMainWindow::setVisible(visible);
}

void TMainFRM::FormShow() {
  TsISPBus& bus = Bus();
  TDeviceActions::FillEditor(ProgPane, bus.ProgMemSize(), 0xFF);
  TDeviceActions::FillEditor(DataPane, bus.DataMemSize(), 0xFF);
  TDeviceActions::FillEditor(UserPane, bus.UserSigSize(), 0xFF);
  InitData(ProgramFile);
  // Start-up goes on after an error in the command line, so the stored settings still
  // load (and are not overwritten with defaults at exit).
  RunGuarded([this] { ParseCommandLine(); });
  LoadSaveSettings(false);
  ApplyExpertMode(ProgData.ExpertMode);
  ReportMessage(bus.Port(), rkPort);
  UpdateConnectHint();
}

void TMainFRM::FormDestroy() {
  Destroyed_ = true;
  if (Shown_ && !Saved_) {
    Saved_ = true;
    RunGuarded([this] { LoadSaveSettings(true); });
  }
  // The bus goes with the window's components; its port closes then.
  if (Impl_->Bus != nullptr) {
    Impl_->Bus->OnOpenDevice = nullptr;
    Impl_->Bus->OnCloseDevice = nullptr;
  }
  ProgressDlg.OnCancel = nullptr;
  ProgressDlg.CloseDialog();
}

// Closed by the user (close box or "Exit"): the settings are written while the window still
// stands where the user sees it. A hidden window reports its position without its frame
// once it is moved, so a save after the close would store it a little higher every run.
void TMainFRM::closeEvent(QCloseEvent* event) {
  // Closed while a device action runs (its page loop lets the window work): the action is
  // cancelled after the page in transfer, and the window closes once it has ended.
  if (Impl_->Actions != nullptr && Impl_->Actions->Busy()) {
    event->ignore();
    Impl_->Actions->ProgressCancel();
    QTimer::singleShot(50, this, [this] { close(); });
    return;
  }
  QMainWindow::closeEvent(event);
  if (event->isAccepted() && Shown_ && !Saved_) {
    Saved_ = true;
    RunGuarded([this] { LoadSaveSettings(true); });
  }
}

void TMainFRM::LoadSaveSettings(bool Save) {
  if (OnLoadSaveSettings) OnLoadSaveSettings(Save);
}

void TMainFRM::ParseCommandLine() { ::pinwright::ParseCommandLine(*this, Arguments); }

}  // namespace pinwright
