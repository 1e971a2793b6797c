#pragma once
// The command line's host of the device actions: reports become lines on standard
// output, boxes are answered the way a script needs (verify differences count as
// Ignore, the size warning as --yes says), progress is a bar on a terminal's
// standard error, and the panes are plain byte buffers.
#include <array>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "OperationHost.h"

namespace pinwright {

class TConsoleHost final : public TOperationHost {
 public:
  TConsoleHost(bool quiet, bool acceptSizeWarning);

  void SetStatusText(int panel, const std::string& text) override;
  void SetCaption(const TCaptionTexts& texts) override { Caption_ = texts; }
  int ShowMessageBox(const TMessageBoxRequest& box) override;
  void ShowErrorBox(const std::string& text) override;
  void ProcessMessages() override;

  void ProgressShow(const TProgressState& state) override;
  void ProgressUpdate(const TProgressState& state) override;
  void ProgressClose() override;

  void SetButtonsEnabled(bool) override {}
  void SetProgEnableLed(bool on) override { ProgEnableLed_ = on; }

  TMemoryPane& Pane(TMemoryKind kind) override;
  void SetFileBoxText(TMemoryKind, const std::string&) override {}
  void SetGroupCaption(TMemoryKind, const std::string&) override {}

  // Files come from the command's options, never from a dialog.
  bool AskOpenFileName(TMemoryKind, const std::string&, const std::string&, std::string&) override {
    return false;
  }
  bool AskSaveFileName(TMemoryKind, const std::string&, const std::string&, std::string&) override {
    return false;
  }

  int CalibrateSCKTime() override { return CalibratePulse_; }
  void SetCalibratePulse(int us) { CalibratePulse_ = us; }

  // What the actions reported, for the exit code.
  const std::vector<std::string>& StatusLines() const { return StatusLines_; }
  bool Reported(const std::string& prefix) const;
  bool SizeWarningDeclined() const { return SizeWarningDeclined_; }
  const std::vector<std::string>& Errors() const { return Errors_; }
  const TCaptionTexts& Caption() const { return Caption_; }
  bool Quiet() const { return Quiet_; }
  void ClearRecord();

  // Called from ProcessMessages when an interrupt (Ctrl-C) has arrived, once.
  std::function<void()> OnInterrupt;

 private:
  void PrintLine(const std::string& text);
  void DrawBar(const TProgressState& state);

  bool Quiet_;
  bool AcceptSizeWarning_;
  bool BarOnTerminal_;
  bool BarDrawn_ = false;
  bool InterruptHandled_ = false;
  bool ProgEnableLed_ = false;
  bool SizeWarningDeclined_ = false;
  int CalibratePulse_ = 10;
  std::string LastPrinted_;
  std::vector<std::string> StatusLines_;
  std::vector<std::string> Errors_;
  TCaptionTexts Caption_;
  std::array<TBufferPane, 3> Panes_;
};

// Set by the SIGINT/SIGTERM handler; the host turns it into Cancel.
extern volatile std::sig_atomic_t g_Interrupted;
void InstallInterruptHandler();

}  // namespace pinwright
