#include "ScriptedHost.h"

#include <algorithm>

#include "DeviceActions.h"

namespace pinwright {

std::vector<std::string> TScriptedHost::ReportTexts(TReportKind kind) const {
  std::vector<std::string> out;
  for (const Report& r : Reports)
    if (r.Kind == kind) out.push_back(r.Text);
  return out;
}

int TScriptedHost::CountReports(const std::string& text) const {
  return static_cast<int>(std::count_if(Reports.begin(), Reports.end(), [&](const Report& r) { return r.Text == text; }));
}

void TScriptedHost::ClearRecord() {
  Reports.clear();
  Boxes.clear();
  ErrorBoxes.clear();
  StatusHistory.clear();
  ProgressShows.clear();
  ProgressUpdates.clear();
  ProgressCloses = 0;
  ButtonChanges.clear();
  OpenQuestions.clear();
  SaveQuestions.clear();
  ProcessMessagesCalls = 0;
  Log.clear();
}

void TScriptedHost::ReportMessage(const std::string& Text, TReportKind Kind) {
  Reports.push_back({Text, Kind});
  TOperationHost::ReportMessage(Text, Kind);
}

void TScriptedHost::SetStatusText(int panel, const std::string& text) {
  if (panel < 0 || panel > 2) return;
  Status[static_cast<size_t>(panel)] = text;
  if (panel == 1) StatusHistory.push_back(text);
  Log.push_back("status" + std::to_string(panel) + ": " + text);
}

void TScriptedHost::SetCaption(const TCaptionTexts& texts) {
  Caption = texts;
  Log.push_back("caption: " + texts.Caption);
}

int TScriptedHost::ShowMessageBox(const TMessageBoxRequest& box) {
  Boxes.push_back(box);
  Log.push_back("box " + box.Caption + ": " + box.Text);
  int answer = mrNone;
  if (!BoxAnswers.empty()) {
    answer = BoxAnswers.front();
    BoxAnswers.pop_front();
  } else {
    answer = box.Buttons == bbOk ? mrOk : box.Buttons == bbOkCancel ? mrCancel : mrAbort;
  }
  // A modal box runs the window's message loop while it is open.
  ProcessMessages();
  return answer;
}

void TScriptedHost::ShowErrorBox(const std::string& text) {
  ErrorBoxes.push_back(text);
  Log.push_back("error box: " + text);
}

void TScriptedHost::ProcessMessages() {
  ++ProcessMessagesCalls;
  if (OnProcessMessages) OnProcessMessages();
}

void TScriptedHost::ProgressShow(const TProgressState& state) {
  ProgressShows.push_back(state);
  ProgressVisible = true;
  Log.push_back("progress show: " + state.Caption);
}

void TScriptedHost::ProgressUpdate(const TProgressState& state) {
  ProgressUpdates.push_back(state);
  ++UpdatesSeen_;
  if (CancelAtProgressUpdate > 0 && UpdatesSeen_ == CancelAtProgressUpdate && Actions) {
    Log.push_back("cancel clicked");
    Actions->ProgressCancel();
  }
}

void TScriptedHost::ProgressClose() {
  ++ProgressCloses;
  ProgressVisible = false;
  Log.push_back("progress close");
}

void TScriptedHost::SetButtonsEnabled(bool enabled) {
  ButtonsEnabled = enabled;
  ButtonChanges.push_back(enabled);
  Log.push_back(enabled ? "buttons on" : "buttons off");
}

void TScriptedHost::SetProgEnableLed(bool on) { ProgEnableLed = on; }

TMemoryPane& TScriptedHost::Pane(TMemoryKind kind) {
  switch (kind) {
    case mtData:
      return DataPane;
    case mtUser:
      return UserPane;
    default:
      return ProgramPane;
  }
}

void TScriptedHost::SetFileBoxText(TMemoryKind kind, const std::string& text) {
  FileBox[kind] = text;
  Log.push_back("file box " + std::to_string(kind) + ": " + text);
}

void TScriptedHost::SetGroupCaption(TMemoryKind kind, const std::string& text) { GroupCaption[kind] = text; }

bool TScriptedHost::AskOpenFileName(TMemoryKind kind, const std::string& initialDir, const std::string& initialName,
                                    std::string& fileName) {
  OpenQuestions.push_back({kind, initialDir, initialName});
  if (OpenFileNames.empty()) return false;
  fileName = OpenFileNames.front();
  OpenFileNames.pop_front();
  return true;
}

bool TScriptedHost::AskSaveFileName(TMemoryKind kind, const std::string& initialDir, const std::string& initialName,
                                    std::string& fileName) {
  SaveQuestions.push_back({kind, initialDir, initialName});
  if (SaveFileNames.empty()) return false;
  fileName = SaveFileNames.front();
  SaveFileNames.pop_front();
  return true;
}

}  // namespace pinwright
