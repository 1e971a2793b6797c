#pragma once
// The command line's host of the device actions: reports become lines on standard
// output (errors on standard error, after the program's name, once each), boxes are answered the way a script needs (verify differences count as
// Ignore, the size warning as --yes says; of a verify's differences the first 20 are
// printed, then how many more), progress is a bar on a terminal's standard error, and
// the panes are plain byte buffers.
#include <array>
#include <atomic>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "OperationHost.h"

namespace pinwright {

// Where a host's lines and progress go instead of standard output and error: each target
// of a parallel run has its own, which names its port.
class TConsoleOutput {
 public:
  enum TLineKind { lkReport, lkResult, lkError };
  virtual ~TConsoleOutput() = default;
  // A report of the actions (every one, --quiet or not), a command's result, or an error.
  virtual void Line(TLineKind kind, const std::string& text) = 0;
  virtual void Progress(const TProgressState& state) = 0;
  virtual void ProgressEnd() = 0;
};

class TConsoleHost final : public TOperationHost {
 public:
  TConsoleHost(bool quiet, bool acceptSizeWarning);

  // Not owned; nullptr goes back to standard output and error.
  void SetOutput(TConsoleOutput* output);
  // A command's result: printed even with --quiet.
  void Say(const std::string& text) const;
  // A problem of the command, on standard error after the program's name.
  void Complain(const std::string& text) const;

  void SetStatusText(int panel, const std::string& text) override;
  void SetCaption(const TCaptionTexts& texts) override;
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
  // The last signature the caption showed: a Chip Reset clears the program data's, as at
  // the end of "Erase && Program All", the caption's stays.
  const std::string& SignatureSeen() const { return SignatureSeen_; }
  bool Quiet() const { return Quiet_; }
  void ClearRecord();
  // Standard output carries a file ("-") or the JSON result: the lines and results go to
  // standard error instead.
  void SetLinesToStderr(bool on) { LinesToStderr_ = on; }
  // The verify differences since ClearRecord, as values: the first kDifferenceLines of them.
  const std::vector<TVerifyDifference>& Differences() const { return Differences_; }
  // Every problem told in the run (Complain), in order.
  const std::vector<std::string>& Complaints() const { return Complaints_; }
  // A line could not be written to standard output; the action was cancelled then.
  bool OutputFailed() const { return OutputFailed_; }

  // Called from every ProcessMessages once an interrupt (Ctrl-C) has arrived: the
  // interrupt stays in force until the program ends.
  std::function<void()> OnInterrupt;
  static constexpr int kDifferenceLines = 20;

 private:
  // Progress is left out with --quiet; results (verify differences) and errors never are.
  enum class TLineKind { Progress, Result, Error };
  void PrintLine(const std::string& text, TLineKind kind);
  void ClearBar();
  void DrawBar(const TProgressState& state);
  // "... and N more" for the difference lines left out, before the next line.
  void EndDifferenceLines();

  bool Quiet_;
  bool AcceptSizeWarning_;
  TConsoleOutput* Output_ = nullptr;
  bool BarOnTerminal_;
  bool BarDrawn_ = false;
  int DifferenceLines_ = 0;   // of the running verify, printed
  int DifferencesLeftOut_ = 0;
  bool ProgEnableLed_ = false;
  bool SizeWarningDeclined_ = false;
  int CalibratePulse_ = 10;
  bool LinesToStderr_ = false;
  mutable bool OutputFailed_ = false;  // set by Say too
  std::string LastPrinted_;
  std::vector<std::string> ErrorsPrinted_;  // since ClearRecord
  std::vector<std::string> StatusLines_;
  std::vector<std::string> Errors_;
  std::vector<TVerifyDifference> Differences_;
  mutable std::vector<std::string> Complaints_;
  TCaptionTexts Caption_;
  std::string SignatureSeen_;
  std::array<TBufferPane, 3> Panes_;
};

// The number of the signal (SIGINT, SIGTERM, SIGHUP) that interrupted the run, 0 while
// none did; the host turns it into Cancel, and the run ends with 128 + the number. A
// second interrupt ends the program at once, with a warning on standard error. One for the process: an
// interrupt stops every target of a parallel run, which read it on their own threads (a
// lock-free atomic, so the signal handler may set it).
extern std::atomic<int> g_Interrupted;
static_assert(std::atomic<int>::is_always_lock_free);
void InstallInterruptHandler();

}  // namespace pinwright
