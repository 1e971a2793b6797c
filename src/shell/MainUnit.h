#pragma once
// The main window TMainFRM: three memory panes, the device buttons, the status bar with
// its lamps, the menus and the one list of actions behind them.
//
// The window is one host of the device actions: it shows their reports, progress and
// boxes, and lends them its three panes. Every control is a member, named as the rest
// of the program (and the settings code) knows it.
#include <QAction>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AboutDialog.h"
#include "HexEditor.h"
#include "Lamp.h"
#include "MainFields.h"
#include "ProgressDialog.h"
#include "StatusPanels.h"
#include "support/Tools.h"

#include "operations/DeviceActions.h"
#include "operations/OperationHost.h"

namespace pinwright {

class TsISPBus;
class TData;
class TSetupFRM;
class TSignalView;
class TMainFRM;

// The window message that centres the next message box over the main window.
constexpr int WM_CENTERBOX = 0x0800;
const QEvent::Type CenterBoxEvent = static_cast<QEvent::Type>(QEvent::User + WM_CENTERBOX);

// One file dialog request.
struct TFileRequest {
  bool Save = false;
  std::string Title;
  std::string Filter;  // Qt filter string
  std::string DefaultSuffix;
  std::string Folder;
  std::string FileName;
};

class TMainFRM : public QMainWindow, public TOperationHost {
  Q_OBJECT
 public:
  explicit TMainFRM(QWidget* parent = nullptr);
  ~TMainFRM() override;

  // ---- what the rest of the program reaches -------------------------------------
  TsISPBus& Bus();
  TData& Data();  // the one program data object, ProgData
  // The setup dialog, created after the main window; the "Setup" action opens it.
  void SetSetupForm(TSetupFRM* setup);
  TSetupFRM* Setup() const;
  // The signal view of expert mode (SignalView.h), made when first opened; nullptr before.
  TSignalView* SignalView() const;
  void ShowSignalView();

  // The device actions, working on this window's bus, Loader, ProgData and panes.
  TDeviceActions& Actions();
  THexFile& Loader();

  // Messages, status texts and the caption (kinds rk...): TOperationHost::ReportMessage.
  using TOperationHost::ReportMessage;

  // ---- the host side (OperationHost.h) --------------------------------------------
  void SetStatusText(int panel, const std::string& text) override;
  void SetCaption(const TCaptionTexts& texts) override;
  // A modal box centred over the window; returns the TBoxAnswer of the button pressed.
  int ShowMessageBox(const TMessageBoxRequest& box) override;
  // The error box for an exception that escaped a handler; the program goes on.
  void ShowErrorBox(const std::string& text) override;
  void ProcessMessages() override;
  void ProgressShow(const TProgressState& state) override;
  void ProgressUpdate(const TProgressState& state) override;
  void ProgressClose() override;
  // Walks the window's push buttons (the device groups and "Erase && Program All").
  void SetButtonsEnabled(bool enabled) override;
  void SetProgEnableLed(bool on) override;
  TMemoryPane& Pane(TMemoryKind kind) override;
  void SetFileBoxText(TMemoryKind kind, const std::string& text) override;
  void SetFileBoxPath(TMemoryKind kind, const std::string& fileName) override;
  void SetGroupCaption(TMemoryKind kind, const std::string& text) override;
  bool AskOpenFileName(TMemoryKind kind, const std::string& initialDir,
                       const std::string& initialName, std::string& fileName) override;
  bool AskSaveFileName(TMemoryKind kind, const std::string& initialDir,
                       const std::string& initialName, std::string& fileName) override;
  int CalibrateSCKTime() override;
  std::string ProductName() const override;
  std::string FileVersion() const override;

  void ShowMemorySizes();
  void ApplyExpertMode(bool Expert);
  void SetEditorsReadOnly(bool Value);
  void RightJustifyMenuItem(int Index);
  void ArrangeStatusBar();
  void ArrangeProgressBar();
  void CenterMessageBox();

  // Loads or saves one memory's pane (with its file box) from or to a file; HEX and file
  // errors are thrown as the file routines throw them (see also
  // Actions().LoadRememberedFile for the reload at start-up, which shows them).
  bool LoadMemoryFile(TMemoryKind Kind, const std::string& FileName);
  bool SaveMemoryFile(TMemoryKind Kind, const std::string& FileName);
  TBufferPane& PaneOf(TMemoryKind Kind);
  THexEditor& EditorOf(TMemoryKind Kind);
  TFileBox& FileBoxOf(TMemoryKind Kind);

  // The stored settings, through OnLoadSaveSettings, and the command line (CommandLine.h).
  void LoadSaveSettings(bool Save);
  void ParseCommandLine();
  // The arguments the command line parser sees (the program name excluded).
  std::vector<std::string> Arguments;
  // The program's own file name (first command-line element).
  std::string ProgramFile;

  // Runs a handler; an exception that escapes it is shown in the error box.
  void RunGuarded(const std::function<void()>& handler);

  // ---- handlers -------------------------------------------------------------------
  void FormCreate();
  void FormShow();
  void FormDestroy();

  void ReadMemPageActExecute();
  void WriteMemPageActExecute();
  void ReadDataPageActExecute();
  void WriteDataPageActExecute();
  void ReadUserPageActExecute();
  void WriteUserPageActExecute();
  void ProgEnableActExecute();
  void ResetActExecute();
  void EraseActExecute();
  void CalibrateActExecute();
  void ReadSignatureActExecute();
  void ReadUserFusesActExecute();
  void WriteUserFusesActExecute();
  void ReadLockBitsActExecute();
  void WriteLockBitsActExecute();
  void VerifyProgMemActExecute();
  void VerifyDataMemActExecute();
  void VerifyUserMemActExecute();
  void ProgAllActExecute();
  void LoadProgMemActExecute();
  void LoadDataMemActExecute();
  void LoadUserMemActExecute();
  void ClearProgMemFileActExecute();
  void ClearDataMemFileActExecute();
  void ClearUserMemFileActExecute();
  void SaveProgMemActExecute();
  void SaveDataMemActExecute();
  void SaveUserSigActExecute();
  void ExitActExecute();
  void CallSetupActExecute();
  void SetExpertActExecute();
  void AboutActExecute();
  void DisableButtonsActExecute();
  void EnableButtonsActExecute();
  void BusOpenDevice();
  void BusCloseDevice();
  void ProgressCancel();
  // The green lamp's hint: connected, or why the port could not be opened.
  void UpdateConnectHint();

  // ---- hooks for tests and scripted runs ------------------------------------------
  // When set, answers a message box after it is shown and centred (call box.done(button)).
  std::function<void(QMessageBox& box, const TMessageBoxRequest& request)> OnBoxShown;
  // When set, replaces the open and save dialogs; an empty result is a cancel.
  std::function<std::string(const TFileRequest& request)> OnFileDialog;
  // Loads (Save false) or saves (true) the stored settings: on the first showing and as the
  // window goes. Set by UseStoredSettings (Settings.h); unset, nothing is loaded or stored.
  std::function<void(bool Save)> OnLoadSaveSettings;
  // When set, replaces opening the setup dialog.
  std::function<void()> OnCallSetup;
  // When set, called with the open About box (a test closes it).
  std::function<void(TAboutDialog& about)> OnAboutShown;
  // The setup dialog's wanted clock pulse width for "Calibrate" (set by the setup dialog).
  std::function<int()> OnCalibrateSCKTime;

  // ---- the window's state ---------------------------------------------------------
  std::string BoxCaption;
  TFileVersionInfo VersionInfo;
  std::string ApplicationTitle;  // what the task bar shows
  static constexpr int ClientWidth = 486;
  int ClientHeight() const;
  QWidget* Client() { return &Client_; }

  // ---- controls (declared parents first, so children go before them) --------------
 private:
  TClientArea Client_;

 public:
  TYellowField AVRMemHead;
  TYellowField AVRDataHead;
  TYellowField AVRUserHead;
  TFileBox AtmelMemSel;
  TFileBox AtmelDataSel;
  TFileBox AtmelUserSel;
  QToolButton ProgMemClrBtn;
  QToolButton DataMemClrBtn;
  QToolButton UserMemClrBtn;
  // The panes before their editors: an editor lets go of its pane when it goes.
  TBufferPane ProgPane;
  TBufferPane DataPane;
  TBufferPane UserPane;
  THexEditor AtmelPrgEdit;
  THexEditor AtmelEEpromEdit;
  THexEditor UserSigByteEd;

  QGroupBox GlobalGb;
  QGroupBox ProgramGb;
  QGroupBox DataGb;
  QGroupBox UserGb;
  QGroupBox FusesGb;
  QPushButton ResetBtn;
  QPushButton ProgEnableBtn;
  QPushButton EraseBtn;
  QPushButton SignatureBtn;
  QPushButton ReadPageBtn;
  QPushButton WritePageBtn;
  QPushButton Button3;
  QPushButton ReadDPageBtn;
  QPushButton WriteDPageBtn;
  QPushButton Button4;
  QPushButton ReadUserSigBtn;
  QPushButton WriteUserSigBtn;
  QPushButton Button5;
  QPushButton Button1;
  QPushButton Button6;
  QPushButton Button2;
  QPushButton Button7;
  QPushButton EraseProgAllBtn;

  TStatusPanels MainStatus;
  QProgressBar Progress;
  TLamp ConnectLED;
  TLamp ProgEnableLed;

  TProgressDialog ProgressDlg;

  // Actions, in the order of the action list.
  QAction ReadMemPageAct;
  QAction WriteMemPageAct;
  QAction ReadDataPageAct;
  QAction WriteDataPageAct;
  QAction ReadUserPageAct;
  QAction WriteUserPageAct;
  QAction ProgEnableAct;
  QAction ResetAct;
  QAction EraseAct;
  QAction CalibrateAct;
  QAction ReadSignatureAct;
  QAction ReadUserFusesAct;
  QAction WriteUserFusesAct;
  QAction ReadLockBitsAct;
  QAction WriteLockBitsAct;
  QAction VerifyProgMemAct;
  QAction VerifyDataMemAct;
  QAction VerifyUserMemAct;
  QAction ProgAllAct;
  QAction LoadProgMemAct;
  QAction LoadDataMemAct;
  QAction LoadUserMemAct;
  QAction ClearProgMemFileAct;
  QAction ClearDataMemFileAct;
  QAction ClearUserMemFileAct;
  QAction SaveProgMemAct;
  QAction SaveDataMemAct;
  QAction SaveUserSigAct;
  QAction ExitAct;
  QAction CallSetupAct;
  QAction SetExpertAct;
  QAction SignalViewAct;  // Functions menu, expert mode only
  QAction AboutAct;
  QAction ClearRegistryAct;
  QAction DisableButtonsAct;
  QAction EnableButtonsAct;

  // Every action with its category ("Device", "Files" or empty) and image number (-1: none).
  struct TActionInfo {
    QAction* Action;
    const char* Name;
    const char* Category;
    int ImageIndex;
  };
  const std::vector<TActionInfo>& ActionList() const { return ActionList_; }

  // The menus, in menu-bar order; the last one stands at the right end.
  QMenu* FilesMenu = nullptr;
  QMenu* FunctionsMenu = nullptr;
  QMenu* ProgramMemoryMenu = nullptr;
  QMenu* DataMemoryMenu = nullptr;
  QMenu* UserSignatureMenu = nullptr;
  QMenu* ConfigMenu = nullptr;
  QMenu* HelpMenu = nullptr;

  // The 16 x 16 picture of an image number (shared by menu and buttons).
  static QIcon ImageIcon(int ImageIndex);

 protected:
  bool event(QEvent* event) override;

 public:
  void setVisible(bool visible) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct TImpl;
  void BuildActions();
  void BuildMenus();
  void BuildControls();
  void BindButton(QPushButton& button, QAction& action, QWidget& group, int top);
  bool AskFileName(bool save, TMemoryKind kind, const std::string& initialDir,
                   const std::string& initialName, std::string& fileName);
  std::vector<TActionInfo> ActionList_;
  std::vector<QPushButton*> PushButtons_;  // in component order
  std::unique_ptr<TImpl> Impl_;
  QPointer<TSetupFRM> Setup_;
  QPointer<TSignalView> SignalView_;
  bool Shown_ = false;
  bool Destroyed_ = false;
  bool Saved_ = false;
};

// The application title (task bar text): "Atmel Pinwright" at start, then product name
// and short version once the main window has built its caption.
std::string& AppTitle();

// The process exit code for a RunResult: 1 gives 1, 2 gives 2, 0 and 3 give 0, others 3.
int ExitCodeOf(uint8_t RunResult);

// The program's own icon in every size it is rendered to (the desktop's).
QIcon ProgramIcon();
// The same up to 64 pixels: what the windows carry (title bar, task list, switcher).
QIcon WindowIcon();

}  // namespace pinwright
