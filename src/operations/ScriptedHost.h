#pragma once
// A host that records everything the device actions show and answers every box from
// a script: for the tests of the actions, the command line and the window.
#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "OperationHost.h"

namespace pinwright {

class TDeviceActions;

class TScriptedHost : public TOperationHost {
 public:
  struct Report {
    std::string Text;
    TReportKind Kind;
  };
  struct FileQuestion {
    TMemoryKind Kind;
    std::string InitialDir;
    std::string InitialName;
  };

  // ---- script
  // Answers for the next boxes, in order. When none is left: OK for an OK box,
  // Cancel for OK/Cancel, Abort for Abort/Retry/Ignore.
  std::deque<int> BoxAnswers;
  // File names for the next open and save questions; none left means "cancelled".
  std::deque<std::string> OpenFileNames;
  std::deque<std::string> SaveFileNames;
  // Clicks Cancel (Actions->ProgressCancel) at the progress update with this number,
  // counted from 1 over the host's life; 0 = never.
  int CancelAtProgressUpdate = 0;
  TDeviceActions* Actions = nullptr;
  // Runs inside every ProcessMessages, as window work would (a menu command, ...).
  std::function<void()> OnProcessMessages;
  int SCKTime = 10;
  std::string Product = "Pinwright";
  std::string Version = "0.1.0.0";

  // ---- record
  std::vector<Report> Reports;              // every ReportMessage, in order
  std::vector<TMessageBoxRequest> Boxes;     // every box shown, in order
  std::vector<std::string> ErrorBoxes;
  std::vector<std::string> StatusHistory;   // every text that reached status panel 1
  std::array<std::string, 3> Status;        // the panels as they stand
  TCaptionTexts Caption;
  std::vector<TProgressState> ProgressShows;
  std::vector<TProgressState> ProgressUpdates;
  int ProgressCloses = 0;
  bool ProgressVisible = false;
  bool ButtonsEnabled = true;
  std::vector<bool> ButtonChanges;
  bool ProgEnableLed = false;
  std::array<std::string, 4> FileBox;       // indexed by TMemoryKind
  std::array<std::string, 4> GroupCaption;  // indexed by TMemoryKind
  std::vector<FileQuestion> OpenQuestions;
  std::vector<FileQuestion> SaveQuestions;
  int ProcessMessagesCalls = 0;
  // One line per event, for tests that check the order of things.
  std::vector<std::string> Log;

  TBufferPane ProgramPane;
  TBufferPane DataPane;
  TBufferPane UserPane;

  // Texts of the reports of one kind, in order.
  std::vector<std::string> ReportTexts(TReportKind kind) const;
  // Number of reports whose text equals text.
  int CountReports(const std::string& text) const;
  void ClearRecord();

  // ---- TOperationHost
  void ReportMessage(const std::string& Text, TReportKind Kind) override;
  void SetStatusText(int panel, const std::string& text) override;
  void SetCaption(const TCaptionTexts& texts) override;
  int ShowMessageBox(const TMessageBoxRequest& box) override;
  void ShowErrorBox(const std::string& text) override;
  void ProcessMessages() override;
  void ProgressShow(const TProgressState& state) override;
  void ProgressUpdate(const TProgressState& state) override;
  void ProgressClose() override;
  void SetButtonsEnabled(bool enabled) override;
  void SetProgEnableLed(bool on) override;
  TMemoryPane& Pane(TMemoryKind kind) override;
  void SetFileBoxText(TMemoryKind kind, const std::string& text) override;
  void SetGroupCaption(TMemoryKind kind, const std::string& text) override;
  bool AskOpenFileName(TMemoryKind kind, const std::string& initialDir, const std::string& initialName,
                       std::string& fileName) override;
  bool AskSaveFileName(TMemoryKind kind, const std::string& initialDir, const std::string& initialName,
                       std::string& fileName) override;
  int CalibrateSCKTime() override { return SCKTime; }
  std::string ProductName() const override { return Product; }
  std::string FileVersion() const override { return Version; }

 private:
  int UpdatesSeen_ = 0;
};

}  // namespace pinwright
