// The rest of the window's host side: status texts, caption, progress, buttons and panes.
#include "MainUnit.h"

#include <QCoreApplication>

#include "QtText.h"

namespace pinwright {

void TMainFRM::SetStatusText(int panel, const std::string& text) { MainStatus.SetPanelText(panel, text); }

// The title is stored twice: in the window and in AppTitle(), which code without a window at hand
// can read.
void TMainFRM::SetCaption(const TCaptionTexts& texts) {
  setWindowTitle(Q(texts.Caption));
  ApplicationTitle = texts.Title;
  AppTitle() = texts.Title;
}

// Returns a reference to one shared string, so assigning to the result changes the title for all
// callers. Until SetCaption runs it holds the default below.
std::string& AppTitle() {
  static std::string title = "Atmel Pinwright";
  return title;
}

std::string TMainFRM::ProductName() const { return VersionInfo.ProductName; }
std::string TMainFRM::FileVersion() const { return VersionInfo.FileVersion; }

// User input is handled too, so another action can start and finish inside this call, in the
// middle of the caller's work.
void TMainFRM::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TMainFRM::ProgressShow(const TProgressState& state) {
  ProgressDlg.SetCaption(state.Caption);
  ProgressDlg.SetInfoMask(state.InfoMask);
  ProgressDlg.SetInfoText(state.InfoLine);
  ProgressDlg.SetProgressStep(state.Step);
  ProgressDlg.SetMax(state.Maximum);
  ProgressDlg.SetPosition(state.Position);
  ProgressDlg.ShowModeless();
}

// Takes over just the position and the info line; a new caption, mask, step or maximum needs
// ProgressShow.
void TMainFRM::ProgressUpdate(const TProgressState& state) {
  ProgressDlg.SetPosition(state.Position);
  ProgressDlg.SetInfoText(state.InfoLine);
}

void TMainFRM::ProgressClose() { ProgressDlg.CloseDialog(); }

// Affects the push buttons and not their actions, so the menu entries keep their own state.
void TMainFRM::SetButtonsEnabled(bool enabled) {
  for (QPushButton* b : PushButtons_) b->setEnabled(enabled);
}

void TMainFRM::SetProgEnableLed(bool on) { ProgEnableLed.SetState(on); }

TMemoryPane& TMainFRM::Pane(TMemoryKind kind) { return PaneOf(kind); }

void TMainFRM::SetFileBoxText(TMemoryKind kind, const std::string& text) { FileBoxOf(kind).SetText(text); }

void TMainFRM::SetFileBoxPath(TMemoryKind kind, const std::string& fileName) { FileBoxOf(kind).SetPath(fileName); }

void TMainFRM::SetGroupCaption(TMemoryKind kind, const std::string& text) {
  QGroupBox& g = kind == mtData ? DataGb : kind == mtUser ? UserGb : ProgramGb;
  g.setTitle(Q(text));
}

// Without the hook nothing is measured here: the result is the pulse the bus currently reports.
int TMainFRM::CalibrateSCKTime() {
  if (OnCalibrateSCKTime) return OnCalibrateSCKTime();
  return Bus().SCKPulse();
}

}  // namespace pinwright
