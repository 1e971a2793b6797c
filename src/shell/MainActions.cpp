// What the actions run: each device and file action through the device actions, guarded,
// and the window's own (exit, setup, expert mode, About).
#include "MainUnit.h"

#include <QTimer>

#include <algorithm>

#include "MainUnitParts.h"
#include "SetupUnit.h"
#include "SignalView.h"
#include "WindowFit.h"
#include "support/ProgramData.h"

namespace pinwright {

void TMainFRM::RunGuarded(const std::function<void()>& handler) {
  const std::optional<std::string> error = CatchErrorText(handler);
  if (!error) return;
  // What an escaped exception leaves behind is put right before the box shows.
  if (ProgressDlg.isVisible()) ProgressDlg.CloseDialog();
  if (Impl_->Actions != nullptr && !Impl_->Actions->ButtonsEnabled()) {
    Impl_->Actions->SetButtonsEnabled(true);
  }
  ShowErrorBox(*error);
}

void TMainFRM::ReadMemPageActExecute() { Actions().ReadMemPageActExecute(); }
void TMainFRM::WriteMemPageActExecute() { Actions().WriteMemPageActExecute(); }
void TMainFRM::ReadDataPageActExecute() { Actions().ReadDataPageActExecute(); }
void TMainFRM::WriteDataPageActExecute() { Actions().WriteDataPageActExecute(); }
void TMainFRM::ReadUserPageActExecute() { Actions().ReadUserPageActExecute(); }
void TMainFRM::WriteUserPageActExecute() { Actions().WriteUserPageActExecute(); }
void TMainFRM::ProgEnableActExecute() { Actions().ProgEnableActExecute(); }
void TMainFRM::ResetActExecute() { Actions().ResetActExecute(); }
void TMainFRM::EraseActExecute() { Actions().EraseActExecute(); }
void TMainFRM::CalibrateActExecute() { Actions().CalibrateActExecute(); }
void TMainFRM::ReadSignatureActExecute() { Actions().ReadSignatureActExecute(); }
void TMainFRM::ReadUserFusesActExecute() { Actions().ReadUserFusesActExecute(); }
void TMainFRM::WriteUserFusesActExecute() { Actions().WriteUserFusesActExecute(); }
void TMainFRM::ReadLockBitsActExecute() { Actions().ReadLockBitsActExecute(); }
void TMainFRM::WriteLockBitsActExecute() { Actions().WriteLockBitsActExecute(); }
void TMainFRM::VerifyProgMemActExecute() { Actions().VerifyProgMemActExecute(); }
void TMainFRM::VerifyDataMemActExecute() { Actions().VerifyDataMemActExecute(); }
void TMainFRM::VerifyUserMemActExecute() { Actions().VerifyUserMemActExecute(); }
void TMainFRM::ProgAllActExecute() { Actions().ProgAllActExecute(); }
void TMainFRM::LoadProgMemActExecute() { Actions().LoadProgMemActExecute(); }
void TMainFRM::LoadDataMemActExecute() { Actions().LoadDataMemActExecute(); }
void TMainFRM::LoadUserMemActExecute() { Actions().LoadUserMemActExecute(); }
void TMainFRM::ClearProgMemFileActExecute() { Actions().ClearProgMemFileActExecute(); }
void TMainFRM::ClearDataMemFileActExecute() { Actions().ClearDataMemFileActExecute(); }
void TMainFRM::ClearUserMemFileActExecute() { Actions().ClearUserMemFileActExecute(); }
void TMainFRM::SaveProgMemActExecute() { Actions().SaveProgMemActExecute(); }
void TMainFRM::SaveDataMemActExecute() { Actions().SaveDataMemActExecute(); }
void TMainFRM::SaveUserSigActExecute() { Actions().SaveUserSigActExecute(); }
void TMainFRM::DisableButtonsActExecute() { Actions().DisableButtonsActExecute(); }
void TMainFRM::EnableButtonsActExecute() { Actions().EnableButtonsActExecute(); }
void TMainFRM::ProgressCancel() { Actions().ProgressCancel(); }
void TMainFRM::ShowMemorySizes() { Actions().ShowMemorySizes(); }

bool TMainFRM::LoadMemoryFile(TMemoryKind Kind, const std::string& FileName) {
  return Actions().LoadMemoryFile(PaneOf(Kind), Kind, FileName);
}

bool TMainFRM::SaveMemoryFile(TMemoryKind Kind, const std::string& FileName) {
  return Actions().SaveMemoryFile(PaneOf(Kind), Kind, FileName);
}

TBufferPane& TMainFRM::PaneOf(TMemoryKind Kind) {
  switch (Kind) {
    case mtData: return DataPane;
    case mtUser: return UserPane;
    default: return ProgPane;
  }
}

THexEditor& TMainFRM::EditorOf(TMemoryKind Kind) {
  switch (Kind) {
    case mtData: return AtmelEEpromEdit;
    case mtUser: return UserSigByteEd;
    default: return AtmelPrgEdit;
  }
}

TFileBox& TMainFRM::FileBoxOf(TMemoryKind Kind) {
  switch (Kind) {
    case mtData: return AtmelDataSel;
    case mtUser: return AtmelUserSel;
    default: return AtmelMemSel;
  }
}

void TMainFRM::ExitActExecute() {
  Bus().Close();
  close();
}

void TMainFRM::CallSetupActExecute() {
  if (OnCallSetup) {
    OnCallSetup();
    return;
  }
  // Centred over the main window, device field at 9, modeless.
  if (Setup_ != nullptr) Setup_->ShowOver(this);
}

void TMainFRM::SetExpertActExecute() {
  SetExpertAct.setChecked(!SetExpertAct.isChecked());
  bool state = SetExpertAct.isChecked();
  ProgData.ExpertMode = state;
  ApplyExpertMode(state);
  SetExpertAct.setText(state ? QStringLiteral("ExpertMode is On") : QStringLiteral("ExpertMode is Off"));
}

void TMainFRM::AboutActExecute() {
  // The file version is MAJOR.MINOR.PATCH.BUILD: the box shows the first three parts as
  // the version and the last as the build number.
  std::string version = VersionInfo.FileVersion;
  std::string build;
  const size_t dot = version.rfind('.');
  if (dot != std::string::npos && std::count(version.begin(), version.end(), '.') == 3) {
    build = version.substr(dot + 1);
    version.resize(dot);
  }
  TAboutDialog about(this, VersionInfo.ProductName, version, build);
  PlaceOverOnceFramed(about, this);
  if (OnAboutShown) {
    QTimer::singleShot(0, &about, [this, &about] { OnAboutShown(about); });
  }
  about.exec();
}

}  // namespace pinwright
